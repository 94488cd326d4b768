/*
 * Session decodes each request from the socket, runs it as the spooler's call and answers with the
 * error code followed by that call's results. Answer wraps Dispatch and turns its BadRequest and
 * CutOff throws into Served values. A session keeps its open handles in a map under numbers of its
 * own. AccountShare counts handles and documents over all of an account's connections under one
 * mutex, so every Take is paired with a Give: Keep and Forget, MayStartDocument and DocumentEnded,
 * and the destructor for whatever is still held.
 */
#include "platform/spooler/session.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/spooler/descriptors.h"
#include "platform/spooler/fault_injection.h"
#include "platform/spooler/handle.h"

namespace platform::spooler {

using wire::Op;
using wire::Reader;
using wire::Writer;

AccountShare::AccountShare(const AccountLimits& limits) : limits_(limits) {}

bool AccountShare::Take(Kind kind) {
  // The kind picks the limit: kConnection uses connections, kHandle uses handles, and any other
  // kind uses documents.
  const unsigned limit = kind == kConnection ? limits_.connections
                         : kind == kHandle   ? limits_.handles
                                             : limits_.documents;
  MutexLock lock(mutex_);
  // At the limit nothing is counted: with handles = 64 and 64 held, the 65th Take returns false.
  if (held_[kind] >= limit) return false;
  ++held_[kind];
  return true;
}

void AccountShare::Give(Kind kind) {
  MutexLock lock(mutex_);
  --held_[kind];
}

Session::Session(std::shared_ptr<AccountShare> account) : account_(std::move(account)) {}

Session::~Session() {
  // An open document is deleted before its handle closes, because ClosePrinter would otherwise end
  // it and queue the part that was written. Its document share and the handle's share are given
  // back here, since nothing else will.
  for (auto& [number, handle] : handles_) {
    if (handle->job_id != 0) {
      (void)SetJobCommand(handle, handle->job_id, JOB_CONTROL_DELETE);
      DocumentEnded();
    }
    ClosePrinter(handle);
    account_->Give(AccountShare::kHandle);
  }
}

bool Session::MayOpenHandle() {
  // The per-connection bound is checked first, and the && skips the account-wide Take when it
  // fails, so that refusal takes nothing from the share.
  return handles_.size() < account_->limits().handles_per_connection &&
         account_->Take(AccountShare::kHandle);
}

std::uint32_t Session::Keep(PrinterHandle handle) {
  // A number still in use is never given twice, however long the
  // connection lives.
  do {
    // last_ is 32-bit and wraps past its maximum to 0, which is skipped, as is any number still
    // mapped. If last_ is 5 and 6 is held, the new handle gets 7.
    ++last_;
  } while (last_ == 0 || handles_.count(last_) != 0);
  handles_[last_] = handle;
  return last_;
}

// The map entry was already erased by Handle(r, true), so only the account's counts go back here.
// The document's count goes back too, because ClosePrinter ends an open document.
void Session::Forget(PrinterHandle handle) {
  if (handle->job_id != 0) DocumentEnded();
  account_->Give(AccountShare::kHandle);
}

bool Session::MayStartDocument() {
  if (documents_ >= account_->limits().documents_per_connection ||
      !account_->Take(AccountShare::kDocument)) {
    return false;
  }
  ++documents_;
  return true;
}

void Session::DocumentEnded() {
  --documents_;
  account_->Give(AccountShare::kDocument);
}

PrinterHandle Session::Handle(Reader& r, bool release) {
  auto it = handles_.find(r.U32());
  // The read is checked first, so a request too short to name a handle is refused like an unknown
  // number.
  if (!r.ok() || it == handles_.end()) throw BadRequest{};
  PrinterHandle handle = it->second;
  if (release) handles_.erase(it);
  return handle;
}

namespace {

template <typename T>
T Arg(Reader& r) {
  T value;
  wire::Get(r, &value);
  return value;
}

// A write refused room on the disk says why after its results (wire.h).
void PutRefusal(Writer& out, PrinterHandle handle, DWORD error) {
  const std::wstring refusal = WriteRefusal(handle);
  // Only a disk-full failure with a recorded cause adds the text; otherwise the results end the
  // answer.
  if (error == win::ERROR_DISK_FULL && !refusal.empty()) out.Text(refusal);
}

}  // namespace

Session::Served Session::Answer(std::string_view request, std::vector<FileHandle> attached,
                                FollowingBytes& following, std::string* answer) {
  // An injected failure takes the same way out as the spooler's own allocation failures: it leaves
  // Answer instead of becoming a refusal.
  if (InjectedFailure(Operation::kServeRequest) != 0) throw std::bad_alloc();
  Reader r(request);
  // *answer is written only on kAnswered; a refused or cut-off request leaves it unchanged.
  try {
    *answer = Dispatch(r, attached, following);
    return Served::kAnswered;
  } catch (const BadRequest&) {
    return Served::kRefused;
  } catch (const CutOff&) {
    return Served::kCutOff;
  }
}

DWORD Session::TakeStream(PrinterHandle handle, std::uint64_t size, FollowingBytes& following) {
  // Taken whole into a piece before it is written, so a document is
  // written in large writes however the bytes come. Never zero-filled:
  // only what came is written.
  const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, wire::kStreamPiece));
  std::unique_ptr<char[]> buffer(new char[piece]);
  DWORD error = win::ERROR_SUCCESS;
  std::uint64_t left = size;
  do {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
    std::size_t have = 0;
    while (have < wanted) {
      std::size_t count = 0;
      // Once the peer stops sending, no answer can stay in step, so the request is cut off rather
      // than answered.
      if (!following.Read(buffer.get() + have, wanted - have, &count)) throw CutOff{};
      have += count;
    }
    left -= have;
    // After the first failure the remaining pieces are still read but not written; error keeps
    // that first failure for the answer.
    if (error == win::ERROR_SUCCESS) error = WritePrinter(handle, buffer.get(), have, nullptr);
  } while (left > 0);
  return error;
}

std::string Session::Dispatch(Reader& r, std::vector<FileHandle>& attached,
                              FollowingBytes& following) {
  const auto op = static_cast<Op>(r.U32());
  // Only a file to print comes with a descriptor, and with one alone.
  if (op == Op::WritePrinterFromFile ? attached.size() != 1 : !attached.empty()) throw BadRequest{};
  Writer out;
  DWORD error = win::ERROR_SUCCESS;
  switch (op) {
    case Op::EnumPorts: {
      std::vector<PortInfo2> ports;
      // On failure no results are written, so the answer is the error code alone.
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
    case Op::AddPrinter:
    case Op::OpenPrinter: {
      PrinterInfo2 info;
      std::wstring name;
      PrinterDefaults defaults;
      if (op == Op::AddPrinter) {
        info = Arg<PrinterInfo2>(r);
      } else {
        name = r.Text();
        defaults = Arg<PrinterDefaults>(r);
      }
      // This is checked before any quota is taken, so a malformed open or add holds nothing.
      if (!r.AtEnd()) throw BadRequest{};
      if (!MayOpenHandle()) {
        error = FailWith(win::ERROR_NOT_ENOUGH_QUOTA);
        break;
      }
      PrinterHandle handle = nullptr;
      error = op == Op::AddPrinter ? AddPrinter(info, &handle) : OpenPrinter(name, &handle, defaults);
      if (error) {
        // A failed open gives back the share MayOpenHandle took. On success Keep holds it until
        // Forget or the destructor.
        account_->Give(AccountShare::kHandle);
      } else {
        out.U32(Keep(handle));
      }
      break;
    }
    case Op::ClosePrinter: {
      // The handle leaves the map before the close, and its shares are given back even when
      // ClosePrinter fails.
      PrinterHandle handle = Handle(r, true);
      Forget(handle);
      error = ClosePrinter(handle);
      break;
    }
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
      const DocInfo1 doc = Arg<DocInfo1>(r);
      if (!r.AtEnd()) throw BadRequest{};
      // A handle with a document open is refused by the spooler itself.
      const bool counts = handle->job_id == 0;
      if (counts && !MayStartDocument()) {
        error = FailWith(win::ERROR_NOT_ENOUGH_QUOTA);
        break;
      }
      DWORD job_id = 0;
      error = StartDocPrinter(handle, doc, &job_id);
      if (!error) {
        out.U32(job_id);
      } else if (counts) {
        DocumentEnded();
      }
      break;
    }
    case Op::StartPagePrinter: error = StartPagePrinter(Handle(r)); break;
    case Op::WritePrinter: {
      PrinterHandle handle = Handle(r);
      std::string_view bytes = r.Bytes();
      // The write is made only when the bytes parsed.
      if (r.ok()) error = WritePrinter(handle, bytes.data(), bytes.size(), nullptr);
      PutRefusal(out, handle, error);
      break;
    }
    case Op::WritePrinterStream: {
      PrinterHandle handle = Handle(r);
      const std::uint64_t size = r.U64();
      // The size must end the request, because the document's bytes follow it on the connection.
      if (!r.AtEnd()) throw BadRequest{};
      error = TakeStream(handle, size, following);
      PutRefusal(out, handle, error);
      break;
    }
    case Op::WritePrinterFromFile: {
      PrinterHandle handle = Handle(r);
      std::uint64_t written = 0;
      // The peer must be allowed to read the descriptor before anything is written. written goes
      // into the answer even on failure, as 0 or the part that was copied.
      error = ReadableForPeer(attached.front().get());
      if (error == win::ERROR_SUCCESS) error = WritePrinterFromFile(handle, attached.front().get(), &written);
      out.U64(written);
      PutRefusal(out, handle, error);
      break;
    }
    case Op::EndPagePrinter: error = EndPagePrinter(Handle(r)); break;
    case Op::EndDocPrinter: {
      PrinterHandle handle = Handle(r);
      // EndDocPrinter resets job_id to 0, so whether a document was open is read first.
      const bool open = handle->job_id != 0;
      error = EndDocPrinter(handle);
      if (open) DocumentEnded();
      break;
    }
    case Op::EnumPrinterDrivers: {
      std::vector<DriverInfo3> drivers;
      if (!(error = EnumPrinterDrivers(&drivers))) wire::Put(out, drivers);
      break;
    }
    case Op::AddPrinterDriver: error = AddPrinterDriver(Arg<DriverInfo3>(r)); break;
    case Op::DeletePrinterDriver: error = DeletePrinterDriver(r.Text()); break;
    default: throw BadRequest{};
  }
  // Trailing bytes refuse the request even though its call has already run.
  if (!r.AtEnd()) throw BadRequest{};
  Writer answer;
  answer.U32(error);
  // The answer is the U32 error code followed by the op's results.
  return answer.data() + out.data();
}

}  // namespace platform::spooler
