// The receiver's confirmation of a job sent through a pipe port.
//
// A job crosses a pipe port's stream socket from the despooler to the
// receiver (the print service) like this:
//   1. the despooler connects and writes the job's bytes, nothing else;
//   2. it shuts down its sending side, so the receiver reads the end of the
//      data (a plain program writing into the port ends the same way, by
//      closing);
//   3. the receiver makes the job durable (spool file complete and flushed,
//      queue file published), or finds that it took this job before, and
//      then writes one confirmation frame;
//   4. the despooler reads the frame. Only a frame that confirms exactly the
//      job's size counts as delivered: the job then leaves the spooler. Any
//      other end of the connection (closed without a frame, reset, a short
//      or foreign frame, another size) leaves the job queued, to go out again.
//
// The frame is 16 bytes:
//   bytes 0-3   "KTJC"
//   byte  4     version, 1
//   byte  5     verdict: 1 taken now, 2 taken before (a copy sent again)
//   bytes 6-7   zero
//   bytes 8-15  the number of job bytes the receiver took, unsigned,
//               little-endian
// A program that writes into a port and closes without reading never sees
// the frame; its write is not affected.
//
// The frame also answers later kinds of hand-over (the job's file passed as
// a descriptor with SCM_RIGHTS in place of its bytes): a receiver tells such
// a hand-over from plain bytes by its ancillary data, which a plain writer
// never sends, and confirms it with the same frame.
//
// Every job a despooler sends carries the spooler's key for it (DeliveryKey:
// the job id and its submission time, unique within a spooler store and
// across a store made anew), by which the receiver knows a copy sent again
// and the store knows what the receiver holds (service_holdings.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
class PipeConnection;
}

namespace platform::spooler {

enum class Verdict : std::uint8_t { kTaken = 1, kTakenBefore = 2 };

// The key of a spooler job.
std::wstring DeliveryKey(std::uint32_t job_id, std::int64_t submitted_ms);

inline constexpr std::size_t kConfirmationSize = 16;
using ConfirmationFrame = std::array<unsigned char, kConfirmationSize>;

ConfirmationFrame EncodeConfirmation(Verdict verdict, std::uint64_t size);
// False for anything that is not a whole frame of this version with a known
// verdict.
[[nodiscard]] bool DecodeConfirmation(const unsigned char* data, std::size_t count,
                                      Verdict* verdict, std::uint64_t* size);

// The receiver's side: writes the frame and ends the receiver's sending side,
// so the despooler lets the job go without waiting for the connection to
// close. False when the peer has gone, which is no failure of the receiver (a
// plain writer has closed already).
[[nodiscard]] bool SendConfirmation(PipeConnection& connection, Verdict verdict,
                                    std::uint64_t size);

}  // namespace platform::spooler
