#include "platform/spooler/port_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/output_refusal.h"
#include "platform/pipe.h"
#include "platform/spooler/confirmation.h"
#include "platform/spooler/handover.h"
#include "platform/text.h"

namespace platform::spooler {
namespace {

// Large blocks keep a job moving at disk speed; cancellation is looked at
// between blocks.
constexpr std::size_t kBlock = 4u << 20;

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t a = text[i], b = prefix[i];
    if (a >= L'A' && a <= L'Z') a += 32;
    if (b >= L'A' && b <= L'Z') b += 32;
    if (a != b) return false;
  }
  return true;
}

win::DWORD Errno(std::wstring* status_text, const wchar_t* what) {
  win::DWORD error = ErrnoToWin32(errno);
  *status_text = what;
  return error;
}

// What a port that is a path says when its output could not be written:
// with what the output's path refused and why, where it refused something.
std::wstring OutputFailure() {
  std::wstring text = L"Cannot write the output file";
  if (const auto refusal = TakeRefusal()) text += L"; refused " + FromUtf8(RefusalText(*refusal));
  return text;
}

// An output file (a port that is a path, or a document's output file) may
// lie where others write too. It is written as an output
// (platform/output_file.h), the job owner's where the owner may write:
// neither the move nor the copy follows a link or enters a folder on the
// way that someone else could have planted, and what someone else planted
// at its name lends the output nothing.
win::DWORD CopyToFile(const std::string& target, const std::string& data_path,
                      const PathTrust& trust, const std::function<bool()>& cancelled,
                      std::wstring* status_text) {
  // Same file system: the spool data simply becomes the output file.
  if (MoveFileNoFollow(data_path, target, trust)) return win::ERROR_SUCCESS;
  if (GetLastError() != win::ERROR_NOT_SAME_DEVICE) {
    *status_text = OutputFailure();
    return GetLastError();
  }
  FileHandle in(open(data_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Errno(status_text, L"Cannot read the spooled data");
  OutputFile output;
  if (!output.Open(target, OutputWrite::kReplace, win::FILE_SHARE_READ, trust)) {
    *status_text = OutputFailure();
    return GetLastError();
  }
  const int out = output.file().get();
  while (true) {
    if (cancelled()) return win::ERROR_OPERATION_ABORTED;
    ssize_t n = copy_file_range(in.get(), nullptr, out, nullptr, kBlock, 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL)) {
      n = sendfile(out, in.get(), nullptr, kBlock);
    }
    if (n < 0) return Errno(status_text, L"Cannot write the output file");
    if (n > 0) continue;
    if (output.Commit()) return win::ERROR_SUCCESS;
    *status_text = L"Cannot write the output file";
    return GetLastError();
  }
}

// The connection to a pipe port. Kept in one place: it is the only code that
// knows how a pipe name reaches its server.
win::DWORD ConnectPipe(const std::wstring& port, const std::function<bool()>& cancelled,
                       std::unique_ptr<PipeConnection>* connection) {
  PipeOptions options;
  options.type = PipeType::Byte;
  options.access = PipeAccess::LocalUsers;
  // The sender's buffer decides how much of a job is in flight (for a local
  // stream socket the receiver has none of its own): a large one lets the
  // bytes move in few large steps.
  options.buffer_size = kBlock;
  while (true) {
    win::DWORD error = PipeConnect(port, options, connection);
    // The server takes one job at a time per port; a full queue of waiting
    // clients clears as it reads.
    if (error != win::ERROR_PIPE_BUSY) return error;
    if (cancelled()) return win::ERROR_OPERATION_ABORTED;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The job stays printing until the receiver has confirmed it: the pipe's
// server identifies a connection by the job printing on its port, and only a
// job the receiver has made durable may leave the queue (confirmation.h). Our
// end is half-closed first so the receiver sees the end of the data.
win::DWORD AwaitConfirmation(PipeConnection& connection, std::uint64_t size,
                             const std::function<bool()>& cancelled, std::wstring* status_text,
                             bool* taken_now) {
  const int fd = connection.WaitDescriptor();
  shutdown(fd, SHUT_WR);
  unsigned char frame[kConfirmationSize + 1];
  std::size_t have = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 200);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      ssize_t n = recv(fd, frame + have, sizeof frame - have, MSG_DONTWAIT);
      if (n > 0) {
        have += static_cast<std::size_t>(n);
        // Anything beyond a frame is no confirmation of ours.
        if (have < sizeof frame) continue;
        break;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    if (cancelled()) return win::ERROR_OPERATION_ABORTED;
  }
  Verdict verdict;
  std::uint64_t confirmed = 0;
  if (!DecodeConfirmation(frame, have, &verdict, &confirmed)) {
    *status_text = L"The port did not confirm the job";
    return win::ERROR_BROKEN_PIPE;
  }
  if (confirmed != size) {
    *status_text = L"The port confirmed " + std::to_wstring(confirmed) + L" of " +
                   std::to_wstring(size) + L" bytes";
    return win::ERROR_INVALID_DATA;
  }
  *taken_now = verdict == Verdict::kTaken;
  return win::ERROR_SUCCESS;
}

win::DWORD CopyToPipe(const std::wstring& port, const std::string& data_path,
                      const std::function<bool()>& cancelled, std::wstring* status_text,
                      bool* taken_now) {
  FileHandle in(open(data_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Errno(status_text, L"Cannot read the spooled data");
  const long long size = FileSize(in);
  if (size < 0) return Errno(status_text, L"Cannot read the spooled data");
  // A job without data has nothing to hand over, and a receiver cannot tell
  // its connection from one that was given up.
  if (size == 0) return win::ERROR_SUCCESS;
  std::unique_ptr<PipeConnection> connection;
  win::DWORD error = ConnectPipe(port, cancelled, &connection);
  if (error != win::ERROR_SUCCESS) {
    *status_text = L"Cannot open the port";
    return error;
  }
  // Our own service takes a large job's file itself (handover.h).
  if (static_cast<std::uint64_t>(size) >= kHandOverMinimum && ServedByOurService(*connection)) {
    if (!SendHandOver(*connection, in.get(), static_cast<std::uint64_t>(size))) {
      *status_text = L"Cannot write to the port";
      return GetLastError();
    }
    return AwaitConfirmation(*connection, size, cancelled, status_text, taken_now);
  }
  // The kernel moves the data from the spool file into the socket; a file
  // it cannot send that way goes through a buffer instead.
  while (true) {
    if (cancelled()) return win::ERROR_OPERATION_ABORTED;
    std::size_t sent = 0;
    if (!connection->WriteFromFile(in.get(), kBlock, &sent)) {
      if (GetLastError() == win::ERROR_NOT_SUPPORTED) break;
      *status_text = L"Cannot write to the port";
      return GetLastError();
    }
    if (sent == 0) return AwaitConfirmation(*connection, size, cancelled, status_text, taken_now);
  }
  std::vector<char> buffer(kBlock);
  while (true) {
    if (cancelled()) return win::ERROR_OPERATION_ABORTED;
    ssize_t n = read(in.get(), buffer.data(), buffer.size());
    if (n < 0) return Errno(status_text, L"Cannot read the spooled data");
    if (n == 0) return AwaitConfirmation(*connection, size, cancelled, status_text, taken_now);
    std::size_t written = 0;
    if (!connection->Write(buffer.data(), static_cast<std::size_t>(n), &written)) {
      *status_text = L"Cannot write to the port";
      return GetLastError();
    }
  }
}

}  // namespace

PortKind KindOfPort(const std::wstring& port) {
  if (!port.empty() && port[0] == L'/') return PortKind::kFile;
  if (StartsWithNoCase(port, L"\\\\.\\pipe\\")) return PortKind::kPipe;
  if (port.size() == 3 && StartsWithNoCase(port, L"nul")) return PortKind::kNull;
  return PortKind::kNoDevice;
}

win::DWORD WriteToPort(const std::wstring& port, const std::string& data_path,
                       const std::wstring& job_owner, const std::function<bool()>& cancelled,
                       std::wstring* status_text, bool* taken_now) {
  bool taken = false;
  if (taken_now == nullptr) taken_now = &taken;
  *taken_now = false;
  switch (KindOfPort(port)) {
    case PortKind::kFile:
      return CopyToFile(ToUtf8(port), data_path, PathTrust::ForJobOwner(ToUtf8(job_owner)),
                        cancelled, status_text);
    case PortKind::kPipe: return CopyToPipe(port, data_path, cancelled, status_text, taken_now);
    case PortKind::kNull: return win::ERROR_SUCCESS;
    case PortKind::kNoDevice: break;
  }
  *status_text = L"The port has no device";
  return win::ERROR_NOT_READY;
}

}  // namespace platform::spooler
