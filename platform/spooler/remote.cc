#include "platform/spooler/remote.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/error.h"
#include "platform/lock.h"
#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/spooler/descriptors.h"
#include "platform/spooler/handle.h"

namespace platform::spooler {

// A connection to ktspoold, shared by the thread that opened it and the
// handles opened through it, which other threads may use: one round trip
// at a time.
struct RemoteChannel {
  RemoteChannel(std::unique_ptr<PipeConnection> connection, uid_t euid, std::string root)
      : connection(std::move(connection)), euid(euid), root(std::move(root)) {}

  // Whether the connection is still there: a failed round trip drops it.
  bool Connected() LOCKS_EXCLUDED(mutex) {
    MutexLock lock(mutex);
    return connection != nullptr;
  }

  Mutex mutex;
  std::unique_ptr<PipeConnection> connection GUARDED_BY(mutex);
  const uid_t euid;
  const std::string root;
};

namespace remote {
namespace {

using wire::Reader;
using wire::Writer;

// The thread's channel to the current root's server, connected when needed.
DWORD ThreadChannel(std::shared_ptr<RemoteChannel>* result) {
  thread_local std::shared_ptr<RemoteChannel> channel;
  const uid_t euid = geteuid();
  const std::string root = RootPath();
  if (!channel || channel->euid != euid || channel->root != root || !channel->Connected()) {
    std::unique_ptr<PipeConnection> connection;
    PipeOptions options;
    options.type = PipeType::Byte;
    DWORD error = WhileBusy([&](std::chrono::milliseconds left) {
      return PipeConnect(kSpoolerPipeName, options, &connection,
                         static_cast<win::DWORD>(left.count()));
    });
    if (error == win::ERROR_FILE_NOT_FOUND) return FailWith(win::RPC_S_SERVER_UNAVAILABLE);
    if (error != win::ERROR_SUCCESS) return FailWith(error);
    channel = std::make_shared<RemoteChannel>(std::move(connection), euid, root);
  }
  *result = channel;
  return win::ERROR_SUCCESS;
}

// One round trip, the request followed by what goes with it: the answer's
// error number, with the results' bytes left in *results. A connection that fails is dropped; its handles are gone
// with it on the server's side. A server that does not take the connection
// (its account holds all it may) has answered ERROR_PIPE_BUSY before
// reading anything and closed it: that answer is read even when the
// request could no longer be sent.
DWORD Call(RemoteChannel& channel, const Writer& request, std::string* results,
           const internal::Attachment& with) {
  MutexLock lock(channel.mutex);
  if (!channel.connection) return FailWith(win::RPC_S_SERVER_UNAVAILABLE);
  PipeConnection& connection = *channel.connection;
  std::size_t written = 0;
  const bool sent = wire::SendFrame(connection, request.data(), with.descriptor) &&
                    (with.bytes.empty() ||
                     (connection.Write(with.bytes.data(), with.bytes.size(), &written) &&
                      written == with.bytes.size()));
  std::string answer;
  if (!wire::ReceiveFrame(connection, wire::kMaxAnswer, &answer) || answer.size() < 4) {
    channel.connection.reset();
    return FailWith(win::RPC_S_SERVER_UNAVAILABLE);
  }
  Reader reader(answer);
  DWORD error = reader.U32();
  if (!sent || error == win::ERROR_PIPE_BUSY) channel.connection.reset();
  results->assign(answer, 4);
  if (error != win::ERROR_SUCCESS) return FailWith(error);
  return win::ERROR_SUCCESS;
}

}  // namespace

DWORD WhileBusy(const std::function<DWORD(std::chrono::milliseconds left)>& attempt,
                const BusyClock& now, std::chrono::milliseconds patience) {
  const auto deadline = now() + patience;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    if (left <= std::chrono::milliseconds::zero()) return FailWith(win::ERROR_PIPE_BUSY);
    const DWORD error = attempt(left);
    if (error != win::ERROR_PIPE_BUSY) return error;
  }
}

namespace internal {

Writer Start(PrinterHandle handle, wire::Op op) {
  Writer w;
  w.U32(static_cast<std::uint32_t>(op));
  if (handle != nullptr) w.U32(handle->remote);
  return w;
}

DWORD Exchange(PrinterHandle handle, const Writer& request, std::string* results,
               const Attachment& with) {
  if (handle != nullptr) return Call(*handle->channel, request, results, with);
  std::shared_ptr<RemoteChannel> channel;
  if (DWORD error = ThreadChannel(&channel)) return error;
  return Call(*channel, request, results, with);
}

DWORD ExchangeForHandle(const Writer& request, PrinterHandle* handle) {
  *handle = nullptr;
  std::shared_ptr<RemoteChannel> channel;
  if (DWORD error = ThreadChannel(&channel)) return error;
  std::string results;
  if (DWORD error = Call(*channel, request, &results, {})) return error;
  Reader r(results);
  std::uint32_t remote = r.U32();
  if (!r.ok()) return FailWith(win::ERROR_INVALID_DATA);
  *handle = new PrinterHandleData;
  (*handle)->channel = std::move(channel);
  (*handle)->remote = remote;
  return win::ERROR_SUCCESS;
}

}  // namespace internal

DWORD Close(PrinterHandle handle) {
  DWORD error = CallOn(handle, wire::Op::ClosePrinter);
  delete handle;
  return error;
}

namespace {

// Keeps why a write was refused room, where the answer says it (wire.h).
// The last error stays the call's.
DWORD KeepRefusal(PrinterHandle handle, Reader& r, DWORD error) {
  if (error == win::ERROR_DISK_FULL && r.ok() && !r.AtEnd()) {
    std::wstring refusal = r.Text();
    if (r.ok()) handle->refusal = std::move(refusal);
  }
  return error;
}

}  // namespace

DWORD SendBytes(PrinterHandle handle, const void* data, std::size_t size, DWORD* written) {
  if (written != nullptr) *written = 0;
  Writer request = internal::Start(handle, wire::Op::WritePrinterStream);
  request.U64(size);
  std::string results;
  internal::Attachment bytes;
  bytes.bytes = std::string_view(static_cast<const char*>(data), size);
  if (DWORD error = internal::Exchange(handle, request, &results, bytes)) {
    Reader r(results);
    return KeepRefusal(handle, r, error);
  }
  if (written != nullptr) *written = static_cast<DWORD>(size);
  return win::ERROR_SUCCESS;
}

DWORD SendFile(PrinterHandle handle, int file, std::uint64_t* written) {
  if (written != nullptr) *written = 0;
  if (ReadableForPeer(file) == win::ERROR_SUCCESS) {
    Writer request = internal::Start(handle, wire::Op::WritePrinterFromFile);
    std::string results;
    internal::Attachment descriptor;
    descriptor.descriptor = file;
    const DWORD error = internal::Exchange(handle, request, &results, descriptor);
    Reader r(results);
    const std::uint64_t taken = r.U64();
    if (written != nullptr && r.ok()) *written = taken;
    if (error != win::ERROR_SUCCESS) return KeepRefusal(handle, r, error);
    return r.AtEnd() ? win::ERROR_SUCCESS : FailWith(win::ERROR_INVALID_DATA);
  }
  std::unique_ptr<char[]> buffer(new char[wire::kStreamPiece]);
  for (;;) {
    const ssize_t n = read(file, buffer.get(), wire::kStreamPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(ErrnoToWin32(errno));
    if (n == 0) return win::ERROR_SUCCESS;
    if (DWORD error = SendBytes(handle, buffer.get(), static_cast<std::size_t>(n), nullptr)) {
      return error;
    }
    if (written != nullptr) *written += static_cast<std::uint64_t>(n);
  }
}

}  // namespace remote
}  // namespace platform::spooler
