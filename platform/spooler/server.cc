#include "platform/spooler/server.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/pipe.h"
#include "platform/root.h"
#include "platform/spooler/caller.h"
#include "platform/spooler/handle.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/wire.h"

namespace platform::spooler {
namespace {

using wire::Op;
using wire::Reader;
using wire::Writer;

// A request that does not parse ends the connection: a client of ours never
// sends one.
struct BadRequest {};

// One connection's handles, by the numbers the client knows them by.
class Session {
 public:
  ~Session() {
    for (auto& [number, handle] : handles_) {
      // A document still open was cut off: it must not print in part.
      if (handle->job_id != 0) SetJobCommand(handle, handle->job_id, JOB_CONTROL_DELETE);
      ClosePrinter(handle);
    }
  }

  // The answer's bytes for one request.
  std::string Answer(Reader& r);

 private:
  std::uint32_t Keep(PrinterHandle handle) {
    handles_[++last_] = handle;
    return last_;
  }
  // The handle the request names; Release also forgets it.
  PrinterHandle Handle(Reader& r, bool release = false) {
    auto it = handles_.find(r.U32());
    if (!r.ok() || it == handles_.end()) throw BadRequest{};
    PrinterHandle handle = it->second;
    if (release) handles_.erase(it);
    return handle;
  }

  std::map<std::uint32_t, PrinterHandle> handles_;
  std::uint32_t last_ = 0;
};

template <typename T>
T Arg(Reader& r) {
  T value;
  wire::Get(r, &value);
  return value;
}

std::string Session::Answer(Reader& r) {
  const auto op = static_cast<Op>(r.U32());
  Writer out;
  DWORD error = win::ERROR_SUCCESS;
  switch (op) {
    case Op::EnumPorts: {
      std::vector<PortInfo2> ports;
      if (!(error = EnumPorts(&ports))) wire::Put(out, ports);
      break;
    }
    case Op::AddPortEx: {
      std::wstring port = r.Text();
      std::wstring monitor = r.Text();
      error = AddPortEx(port, monitor);
      break;
    }
    case Op::DeletePort: error = DeletePort(r.Text()); break;
    case Op::AddMonitor: error = AddMonitor(r.Text()); break;
    case Op::DeleteMonitor: error = DeleteMonitor(r.Text()); break;
    case Op::EnumPrinters: {
      std::vector<PrinterInfo2> printers;
      if (!(error = EnumPrinters(&printers))) wire::Put(out, printers);
      break;
    }
    case Op::AddPrinter: {
      PrinterHandle handle = nullptr;
      if (!(error = AddPrinter(Arg<PrinterInfo2>(r), &handle))) out.U32(Keep(handle));
      break;
    }
    case Op::OpenPrinter: {
      std::wstring name = r.Text();
      PrinterDefaults defaults = Arg<PrinterDefaults>(r);
      PrinterHandle handle = nullptr;
      if (!(error = OpenPrinter(name, &handle, defaults))) out.U32(Keep(handle));
      break;
    }
    case Op::ClosePrinter: error = ClosePrinter(Handle(r, true)); break;
    case Op::GetPrinter: {
      PrinterInfo2 info;
      if (!(error = GetPrinter(Handle(r), &info))) wire::Put(out, info);
      break;
    }
    case Op::SetPrinter: {
      PrinterHandle handle = Handle(r);
      error = SetPrinter(handle, Arg<PrinterInfo2>(r));
      break;
    }
    case Op::SetPrinterCommand: {
      PrinterHandle handle = Handle(r);
      const DWORD command = r.U32();
      const DWORD value = r.U32();
      error = SetPrinterCommand(handle, command, value);
      break;
    }
    case Op::DeletePrinter: error = DeletePrinter(Handle(r)); break;
    case Op::GetPrinterDriver: {
      DriverInfo3 driver;
      if (!(error = GetPrinterDriver(Handle(r), &driver))) wire::Put(out, driver);
      break;
    }
    case Op::GetDefaultPrinter: {
      std::wstring name;
      if (!(error = GetDefaultPrinter(&name))) out.Text(name);
      break;
    }
    case Op::SetDefaultPrinter: error = SetDefaultPrinter(r.Text()); break;
    case Op::EnumJobs: {
      PrinterHandle handle = Handle(r);
      const DWORD first = r.U32();
      const DWORD count = r.U32();
      std::vector<JobInfo2> jobs;
      if (!(error = EnumJobs(handle, first, count, &jobs))) wire::Put(out, jobs);
      break;
    }
    case Op::GetJob: {
      PrinterHandle handle = Handle(r);
      JobInfo2 job;
      if (!(error = GetJob(handle, r.U32(), &job))) wire::Put(out, job);
      break;
    }
    case Op::SetJobCommand: {
      PrinterHandle handle = Handle(r);
      const DWORD job_id = r.U32();
      error = SetJobCommand(handle, job_id, r.U32());
      break;
    }
    case Op::SetJob: {
      PrinterHandle handle = Handle(r);
      const DWORD job_id = r.U32();
      error = SetJob(handle, job_id, Arg<JobInfo2>(r));
      break;
    }
    case Op::StartDocPrinter: {
      PrinterHandle handle = Handle(r);
      DWORD job_id = 0;
      if (!(error = StartDocPrinter(handle, Arg<DocInfo1>(r), &job_id))) out.U32(job_id);
      break;
    }
    case Op::StartPagePrinter: error = StartPagePrinter(Handle(r)); break;
    case Op::WritePrinter: {
      PrinterHandle handle = Handle(r);
      std::string_view bytes = r.Bytes();
      if (r.ok()) error = WritePrinter(handle, bytes.data(), bytes.size(), nullptr);
      break;
    }
    case Op::EndPagePrinter: error = EndPagePrinter(Handle(r)); break;
    case Op::EndDocPrinter: error = EndDocPrinter(Handle(r)); break;
    case Op::EnumPrinterDrivers: {
      std::vector<DriverInfo3> drivers;
      if (!(error = EnumPrinterDrivers(&drivers))) wire::Put(out, drivers);
      break;
    }
    case Op::AddPrinterDriver: error = AddPrinterDriver(Arg<DriverInfo3>(r)); break;
    case Op::DeletePrinterDriver: error = DeletePrinterDriver(r.Text()); break;
    default: throw BadRequest{};
  }
  if (!r.AtEnd()) throw BadRequest{};
  Writer answer;
  answer.U32(error);
  return answer.data() + out.data();
}

void Serve(std::unique_ptr<PipeServer> instance) {
  PipeConnection& connection = *instance->connection();
  const Caller caller = PeerCaller(connection.peer());
  ActingFor acting(caller);
  Session session;
  std::string request;
  while (wire::ReceiveFrame(connection, wire::kMaxRequest, &request)) {
    Reader r(request);
    std::string answer;
    try {
      answer = session.Answer(r);
    } catch (const BadRequest&) {
      return;
    }
    if (!wire::SendFrame(connection, answer)) return;
  }
}

// Existing roots made before others could pass through run/: the spooler's
// socket must be reachable, so the owner lets them through.
void OpenRunFolderToOthers() {
  struct stat st;
  const std::string run = RunPath();
  if (stat(run.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0 && st.st_uid == geteuid()) {
    chmod(run.c_str(), (st.st_mode & 07777) | S_IXOTH);
  }
}

PipeOptions SocketOptions() {
  PipeOptions options;
  options.type = PipeType::Byte;
  options.access = PipeAccess::LocalUsers;
  return options;
}

}  // namespace

win::DWORD StartRequestServer() {
  std::unique_ptr<PipeServer> first;
  PipeOptions options = SocketOptions();
  options.first_instance = true;
  if (win::DWORD error = PipeServer::Create(kSpoolerPipeName, options, &first)) return error;
  OpenRunFolderToOthers();
  std::thread([first = std::move(first)]() mutable {
    std::unique_ptr<PipeServer> waiting = std::move(first);
    for (;;) {
      if (waiting->Connect() == win::ERROR_SUCCESS) {
        std::thread(Serve, std::move(waiting)).detach();
      } else {
        // A client gone before it was served; or a failing socket, which
        // must not spin.
        waiting->Disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      // The next instance; while all are taken, wait for one to end.
      while (PipeServer::Create(kSpoolerPipeName, SocketOptions(), &waiting) != win::ERROR_SUCCESS) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }).detach();
  return win::ERROR_SUCCESS;
}

}  // namespace platform::spooler
