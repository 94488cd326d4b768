// The hand-over of a job's data file from our despooler to our print service,
// in place of its bytes.
//
// A large job would otherwise be written into the page cache twice: the
// spooler's data file, then the service's spool file. Between our own two
// programs the despooler may instead pass the data file itself, as an open
// descriptor, over the pipe port's Unix socket:
//   1. the despooler connects, and sends one 16-byte header with the data
//      file's descriptor attached (SCM_RIGHTS) and nothing else:
//        bytes 0-3   "KTJH"
//        byte  4     version, 1
//        bytes 5-7   zero
//        bytes 8-15  the job's size, unsigned, little-endian;
//   2. it shuts down its sending side, as after plain bytes;
//   3. the receiver takes the file over (linked into its spool folder, or
//      copied from the descriptor when it cannot link it), makes the job
//      durable and confirms it with the confirmation frame
//      (confirmation.h), exactly as for plain bytes.
// A receiver tells a hand-over from plain bytes by the attached descriptor:
// a program that writes into a pipe port sends none, so its bytes are job
// data as before. The despooler hands a file over only to our own service
// (the socket's server runs the kt3service beside it) and only a job of at
// least kHandOverMinimum bytes; everything else goes as bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/pipe.h"

namespace platform::spooler {

inline constexpr std::size_t kHandOverHeaderSize = 16;
// Below this size the second copy costs little (it stays well within the
// page cache's dirty limits) and every job goes the one way every writer
// uses; above it the copy grows into most of a job's time.
inline constexpr std::uint64_t kHandOverMinimum = std::uint64_t{128} << 20;

// The despooler's side: whether the connection's server is our own print
// service, the program "kt3service" of this program's folder.
bool ServedByOurService(const PipeConnection& connection);
// Sends the header with the open data file attached. False with the last
// error set when it could not be sent.
[[nodiscard]] bool SendHandOver(PipeConnection& connection, int data_file, std::uint64_t size);

// The receiver's side: the first bytes of a connection, read before any job
// data is copied.
struct Opening {
  // A handed-over data file, and the size its header gives; invalid for
  // plain bytes.
  FileHandle file;
  std::uint64_t size = 0;
  // Plain bytes: the first job bytes read (possibly none, at the end of the
  // data).
  std::string bytes;
  bool HandedOver() const { return file.valid(); }
};
// Reads the opening of a connection. False with the last error set when the
// connection failed, or when it carried a descriptor without a valid
// header (no plain writer sends one: the connection is not a job).
[[nodiscard]] bool ReadOpening(PipeConnection& connection, Opening* opening);

}  // namespace platform::spooler
