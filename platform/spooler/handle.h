// What an open printer handle holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/spooler/spooler.h"
#include "platform/write_behind.h"

namespace platform::spooler {

struct RemoteChannel;

struct PrinterHandleData {
  // A handle opened through ktspoold's socket: the channel and the handle's
  // number there; everything else below is the server's business then.
  std::shared_ptr<RemoteChannel> channel;
  std::uint32_t remote = 0;

  std::int64_t printer_id = 0;
  DWORD access = 0;
  std::wstring datatype;  // from the printer defaults; empty: the printer's
  std::optional<DevMode> dev_mode;

  // The document being spooled through this handle (0: none).
  DWORD job_id = 0;
  FileHandle data;
  bool page_open = false;
  DWORD pages = 0;
  std::uint64_t size = 0;
  // A job large enough to be handed over to the print service as its data
  // file, which the service flushes before it confirms the job: the data's
  // writeback runs while it is spooled.
  WriteBehind write_behind;
  // Some data could not be written (a full disk): the job is discarded when
  // the document ends, never queued short.
  bool write_failed = false;
  // Whose room on the disk the document takes (spool_room.h), and, for an
  // ordinary account, what its other jobs held when they were last looked
  // at, and this document's size then.
  std::wstring account;
  bool privileged = false;
  std::uint64_t others_held = 0;
  std::optional<std::uint64_t> others_seen_at;
  // Why the document was refused room on the disk, for whoever printed it
  // (no_room.h): set where the refusal is made, or from the server's answer
  // on a handle opened through the socket; cleared when a document starts.
  std::wstring refusal;
};

}  // namespace platform::spooler
