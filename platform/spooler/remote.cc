#include "platform/spooler/remote.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/error.h"
#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/spooler/handle.h"
#include "platform/spooler/wire.h"

namespace platform::spooler {

struct RemoteChannel {
  std::mutex mutex;
  std::unique_ptr<PipeConnection> connection;
  uid_t euid = 0;
  std::string root;
};

namespace remote {
namespace {

using wire::Op;
using wire::Reader;
using wire::Writer;

// The thread's channel to the current root's server, connected when needed.
DWORD ThreadChannel(std::shared_ptr<RemoteChannel>* result) {
  thread_local std::shared_ptr<RemoteChannel> channel;
  const uid_t euid = geteuid();
  const std::string root = RootPath();
  if (!channel || !channel->connection || channel->euid != euid || channel->root != root) {
    auto fresh = std::make_shared<RemoteChannel>();
    fresh->euid = euid;
    fresh->root = root;
    PipeOptions options;
    options.type = PipeType::Byte;
    DWORD error = PipeConnect(kSpoolerPipeName, options, &fresh->connection);
    if (error == win::ERROR_FILE_NOT_FOUND) return FailWith(win::RPC_S_SERVER_UNAVAILABLE);
    if (error != win::ERROR_SUCCESS) return FailWith(error);
    channel = std::move(fresh);
  }
  *result = channel;
  return win::ERROR_SUCCESS;
}

// One round trip: the answer's error number, with the results' bytes left
// in *results. A connection that fails is dropped; its handles are gone
// with it on the server's side.
DWORD Call(RemoteChannel& channel, const Writer& request, std::string* results) {
  std::lock_guard<std::mutex> lock(channel.mutex);
  std::string answer;
  if (!channel.connection || !wire::SendFrame(*channel.connection, request.data()) ||
      !wire::ReceiveFrame(*channel.connection, wire::kMaxAnswer, &answer) || answer.size() < 4) {
    channel.connection.reset();
    return FailWith(win::RPC_S_SERVER_UNAVAILABLE);
  }
  Reader reader(answer);
  DWORD error = reader.U32();
  results->assign(answer, 4);
  if (error != win::ERROR_SUCCESS) return FailWith(error);
  return win::ERROR_SUCCESS;
}

// A call that names no printer handle.
DWORD CallServer(const Writer& request, std::string* results) {
  std::shared_ptr<RemoteChannel> channel;
  if (DWORD error = ThreadChannel(&channel)) return error;
  return Call(*channel, request, results);
}

// The request for a call on a handle: its operation and the handle's number.
Writer OnHandle(Op op, PrinterHandle handle) {
  Writer w;
  w.U32(static_cast<std::uint32_t>(op)).U32(handle->remote);
  return w;
}

DWORD CallOnHandle(PrinterHandle handle, const Writer& request, std::string* results) {
  return Call(*handle->channel, request, results);
}

Writer Request(Op op) {
  Writer w;
  w.U32(static_cast<std::uint32_t>(op));
  return w;
}

// Reads the results into *out; a short answer is the server's fault.
template <typename T>
DWORD Results(DWORD error, const std::string& results, T* out) {
  if (error != win::ERROR_SUCCESS) return error;
  Reader r(results);
  wire::Get(r, out);
  return r.ok() ? win::ERROR_SUCCESS : FailWith(win::ERROR_INVALID_DATA);
}

DWORD Simple(Writer request) {
  std::string results;
  return CallServer(request, &results);
}

DWORD OnHandleSimple(PrinterHandle handle, Writer request) {
  std::string results;
  return CallOnHandle(handle, request, &results);
}

// The handle an open or add answered with.
DWORD NewHandle(DWORD error, const std::string& results, std::shared_ptr<RemoteChannel> channel,
                PrinterHandle* handle) {
  *handle = nullptr;
  if (error != win::ERROR_SUCCESS) return error;
  Reader r(results);
  std::uint32_t remote = r.U32();
  if (!r.ok()) return FailWith(win::ERROR_INVALID_DATA);
  *handle = new PrinterHandleData;
  (*handle)->channel = std::move(channel);
  (*handle)->remote = remote;
  return win::ERROR_SUCCESS;
}

}  // namespace

DWORD EnumPorts(std::vector<PortInfo2>* ports) {
  std::string results;
  return Results(CallServer(Request(Op::EnumPorts), &results), results, ports);
}

DWORD AddPortEx(const std::wstring& port_name, const std::wstring& monitor_name) {
  return Simple(Request(Op::AddPortEx).Text(port_name).Text(monitor_name));
}

DWORD DeletePort(const std::wstring& port_name) {
  return Simple(Request(Op::DeletePort).Text(port_name));
}

DWORD AddMonitor(const std::wstring& monitor_name) {
  return Simple(Request(Op::AddMonitor).Text(monitor_name));
}

DWORD DeleteMonitor(const std::wstring& monitor_name) {
  return Simple(Request(Op::DeleteMonitor).Text(monitor_name));
}

DWORD EnumPrinters(std::vector<PrinterInfo2>* printers) {
  std::string results;
  return Results(CallServer(Request(Op::EnumPrinters), &results), results, printers);
}

DWORD AddPrinter(const PrinterInfo2& info, PrinterHandle* handle) {
  *handle = nullptr;
  std::shared_ptr<RemoteChannel> channel;
  if (DWORD error = ThreadChannel(&channel)) return error;
  Writer request = Request(Op::AddPrinter);
  wire::Put(request, info);
  std::string results;
  return NewHandle(Call(*channel, request, &results), results, channel, handle);
}

DWORD OpenPrinter(const std::wstring& name, PrinterHandle* handle, const PrinterDefaults& defaults) {
  *handle = nullptr;
  std::shared_ptr<RemoteChannel> channel;
  if (DWORD error = ThreadChannel(&channel)) return error;
  Writer request = Request(Op::OpenPrinter).Text(name);
  wire::Put(request, defaults);
  std::string results;
  return NewHandle(Call(*channel, request, &results), results, channel, handle);
}

DWORD ClosePrinter(PrinterHandle handle) {
  DWORD error = OnHandleSimple(handle, OnHandle(Op::ClosePrinter, handle));
  delete handle;
  return error;
}

DWORD GetPrinter(PrinterHandle handle, PrinterInfo2* info) {
  std::string results;
  return Results(CallOnHandle(handle, OnHandle(Op::GetPrinter, handle), &results), results, info);
}

DWORD SetPrinter(PrinterHandle handle, const PrinterInfo2& info) {
  Writer request = OnHandle(Op::SetPrinter, handle);
  wire::Put(request, info);
  return OnHandleSimple(handle, request);
}

DWORD SetPrinterCommand(PrinterHandle handle, DWORD command, DWORD status_value) {
  return OnHandleSimple(handle, OnHandle(Op::SetPrinterCommand, handle).U32(command).U32(status_value));
}

DWORD DeletePrinter(PrinterHandle handle) {
  return OnHandleSimple(handle, OnHandle(Op::DeletePrinter, handle));
}

DWORD GetPrinterDriver(PrinterHandle handle, DriverInfo3* driver) {
  std::string results;
  return Results(CallOnHandle(handle, OnHandle(Op::GetPrinterDriver, handle), &results), results,
                 driver);
}

DWORD GetDefaultPrinter(std::wstring* name) {
  std::string results;
  DWORD error = CallServer(Request(Op::GetDefaultPrinter), &results);
  if (error != win::ERROR_SUCCESS) return error;
  Reader r(results);
  *name = r.Text();
  return r.ok() ? win::ERROR_SUCCESS : FailWith(win::ERROR_INVALID_DATA);
}

DWORD SetDefaultPrinter(const std::wstring& name) {
  return Simple(Request(Op::SetDefaultPrinter).Text(name));
}

DWORD EnumJobs(PrinterHandle handle, DWORD first_job, DWORD count, std::vector<JobInfo2>* jobs) {
  std::string results;
  return Results(
      CallOnHandle(handle, OnHandle(Op::EnumJobs, handle).U32(first_job).U32(count), &results),
      results, jobs);
}

DWORD GetJob(PrinterHandle handle, DWORD job_id, JobInfo2* job) {
  std::string results;
  return Results(CallOnHandle(handle, OnHandle(Op::GetJob, handle).U32(job_id), &results), results,
                 job);
}

DWORD SetJobCommand(PrinterHandle handle, DWORD job_id, DWORD command) {
  return OnHandleSimple(handle, OnHandle(Op::SetJobCommand, handle).U32(job_id).U32(command));
}

DWORD SetJob(PrinterHandle handle, DWORD job_id, const JobInfo2& job) {
  Writer request = OnHandle(Op::SetJob, handle).U32(job_id);
  wire::Put(request, job);
  return OnHandleSimple(handle, request);
}

DWORD StartDocPrinter(PrinterHandle handle, const DocInfo1& doc, DWORD* job_id) {
  *job_id = 0;
  Writer request = OnHandle(Op::StartDocPrinter, handle);
  wire::Put(request, doc);
  std::string results;
  DWORD error = CallOnHandle(handle, request, &results);
  if (error != win::ERROR_SUCCESS) return error;
  Reader r(results);
  *job_id = r.U32();
  return r.ok() ? win::ERROR_SUCCESS : FailWith(win::ERROR_INVALID_DATA);
}

DWORD StartPagePrinter(PrinterHandle handle) {
  return OnHandleSimple(handle, OnHandle(Op::StartPagePrinter, handle));
}

DWORD WritePrinter(PrinterHandle handle, const void* data, std::size_t size, DWORD* written) {
  if (written != nullptr) *written = 0;
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  do {
    const std::size_t piece = std::min(size - done, wire::kWriteChunk);
    Writer request = OnHandle(Op::WritePrinter, handle);
    request.Bytes(std::string_view(bytes + done, piece));
    if (DWORD error = OnHandleSimple(handle, request)) return error;
    done += piece;
  } while (done < size);
  if (written != nullptr) *written = static_cast<DWORD>(size);
  return win::ERROR_SUCCESS;
}

DWORD WritePrinterFromFile(PrinterHandle handle, int file, std::uint64_t* written) {
  if (written != nullptr) *written = 0;
  std::string buffer(wire::kWriteChunk, '\0');
  for (;;) {
    const ssize_t n = read(file, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWith(ErrnoToWin32(errno));
    if (n == 0) return win::ERROR_SUCCESS;
    if (DWORD error = remote::WritePrinter(handle, buffer.data(), static_cast<std::size_t>(n), nullptr)) {
      return error;
    }
    if (written != nullptr) *written += static_cast<std::uint64_t>(n);
  }
}

DWORD EndPagePrinter(PrinterHandle handle) {
  return OnHandleSimple(handle, OnHandle(Op::EndPagePrinter, handle));
}

DWORD EndDocPrinter(PrinterHandle handle) {
  return OnHandleSimple(handle, OnHandle(Op::EndDocPrinter, handle));
}

DWORD EnumPrinterDrivers(std::vector<DriverInfo3>* drivers) {
  std::string results;
  return Results(CallServer(Request(Op::EnumPrinterDrivers), &results), results, drivers);
}

DWORD AddPrinterDriver(const DriverInfo3& driver) {
  Writer request = Request(Op::AddPrinterDriver);
  wire::Put(request, driver);
  return Simple(request);
}

DWORD DeletePrinterDriver(const std::wstring& name) {
  return Simple(Request(Op::DeletePrinterDriver).Text(name));
}

}  // namespace remote
}  // namespace platform::spooler
