// What an open printer handle holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/spooler/spooler.h"

namespace platform::spooler {

struct PrinterHandleData {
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
  // Some data could not be written (a full disk): the job is discarded when
  // the document ends, never queued short.
  bool write_failed = false;
};

}  // namespace platform::spooler
