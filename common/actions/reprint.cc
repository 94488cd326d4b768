#include "common/actions/reprint.h"

#include <optional>
#include <vector>

#include "common/actions/actionlog.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/printers/printers.h"
#include "common/printers/smartprinterhandle.h"
#include "common/stringtools.h"
#include "common/sxp/writer.h"
#include "ktjob/ijoborigin.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/impersonation.h"
#include "platform/text.h"

namespace spooler = platform::spooler;

namespace {

const SXP::Tag kPrinterName("PrinterName");
const SXP::Tag kSpoolPausedJob("SpoolPausedJob");

constexpr const wchar_t* kSourceFile = L"reprint";
constexpr std::uint32_t kPrinterNotReady = 0xF418DF;
constexpr std::uint32_t kJobNotReady = 0x462;
constexpr std::size_t kCopyBlock = 1 << 20;

[[noreturn]] void Fail(win::DWORD error, unsigned line) { throw Exception(error, line, kSourceFile); }

// The document started on the printer. It is ended however Run ends; unless
// the copy completed, its job is deleted first, so nothing partial prints.
class Document {
 public:
  Document(spooler::PrinterHandle printer, std::uint32_t job_id) : printer_(printer), job_id_(job_id) {}
  ~Document() {
    if (page_open_) (void)spooler::EndPagePrinter(printer_);
    if (!complete_) (void)spooler::SetJobCommand(printer_, job_id_, spooler::JOB_CONTROL_DELETE);
    (void)spooler::EndDocPrinter(printer_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void StartPage(unsigned line) {
    if (const win::DWORD error = spooler::StartPagePrinter(printer_); error != 0) Fail(error, line);
    page_open_ = true;
  }
  void EndPage() {
    page_open_ = false;
    (void)spooler::EndPagePrinter(printer_);
  }
  void Complete() { complete_ = true; }

 private:
  spooler::PrinterHandle printer_;
  std::uint32_t job_id_;
  bool page_open_ = false;
  bool complete_ = false;
};

// Opens the spool file with the calling thread's own identity (the
// account's inside a Run As) while the spooler is reached as the service.
platform::FileHandle OpenSpoolFile(const std::wstring& path,
                                   std::optional<platform::ServiceIdentityScope>& as_service) {
  as_service.reset();
  platform::FileHandle file =
      platform::OpenFile(platform::ToUtf8(path), win::GENERIC_READ, 0, win::OPEN_EXISTING);
  const win::DWORD error = file.valid() ? 0 : platform::GetLastError();
  as_service.emplace();
  if (!file.valid()) Fail(error, 85);
  return file;
}

void CopySpoolFile(const platform::FileHandle& file, spooler::PrinterHandle printer) {
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    const long long got = platform::ReadFile(file, buffer.data(), buffer.size());
    if (got < 0) Fail(platform::GetLastError(), 96);
    if (got == 0) return;
    win::DWORD written = 0;
    if (const win::DWORD error = spooler::WritePrinter(printer, buffer.data(), static_cast<std::size_t>(got), &written);
        error != 0) {
      Fail(error, 106);
    }
  }
}

// How many reprints lie behind the document the job's reprint makes. A
// reprint to the printer whose job it is would run the same actions on
// the new job, which would reprint it again, for ever; a reprint beyond
// the bound is a loop through other virtual printers. Both are refused.
std::uint32_t ReprintsOfNewJob(Ijob* job, const std::wstring& printer_name) {
  const std::wstring own_printer = JobText(job, &Ijob::get_PrinterName);
  if (ToLower(own_printer) == ToLower(printer_name)) {
    throw Exception(L"Reprint to " + printer_name + L" refused: it is the printer of this job, " +
                    L"which would reprint every job to itself in a loop that never ends.");
  }
  const std::uint32_t behind = JobReprints(job);
  if (behind >= kMostReprints) throw Exception(ReprintChainRefusal(printer_name));
  return behind + 1;
}

// The job's user name, or nothing when the job holds a null string.
bool JobUserName(Ijob* job, std::wstring* name) {
  platform::com::Bstr user;
  CheckJobCall(job->get_UserName(user.Put()));
  if (user.IsNull()) return false;
  *name = user.Str();
  return true;
}

}  // namespace

const SXP::Tag RePrint::kClassTag("RePrint");

void RePrint::UseDefaultPrinter() {
  std::wstring name;
  // The spooler keeps the bare printer name (no driver or port after it).
  printer_name_ = spooler::GetDefaultPrinter(&name) == 0 ? name : std::wstring();
}

void RePrint::Run(Ijob* job, bool isLast) {
  ActionLog().Write(L"Reprinting to " + printer_name_);
  const std::uint32_t reprints = ReprintsOfNewJob(job, printer_name_);
  // The spooler's store is the service's; inside a Run As the account's
  // part is only reading the spool file. Declared first, so it still holds
  // while the document and the printer are closed on the way out.
  std::optional<platform::ServiceIdentityScope> as_service(std::in_place);
  SmartPrinterHandle printer(printer_name_, spooler::PRINTER_ACCESS_USE);

  spooler::DocInfo1 doc;
  doc.document_name = JobText(job, &Ijob::get_DocumentName);
  doc.datatype = IsXpsPipelineDriver(printer_name_) ? L"XPS_PASS" : L"RAW";
  doc.reprints = reprints;
  // The new job is the account's whose job this is, with its room on the
  // disk; one of no one account's is the service's own.
  doc.on_behalf_of = JobAccount(job);
  std::uint32_t job_id = 0;
  if (const win::DWORD error = spooler::StartDocPrinter(printer.Handle(), doc, &job_id); error != 0) {
    if (error == win::ERROR_INVALID_DATATYPE) {
      throw Exception(L"Invalid data type, try enabling advanced printing features in the destination printer.");
    }
    Fail(error, 57);
  }
  Document document(printer.Handle(), job_id);

  if (spool_paused_job_) {
    if (const win::DWORD error = spooler::SetJobCommand(printer.Handle(), job_id, spooler::JOB_CONTROL_PAUSE);
        error != 0) {
      Fail(error, 65);
    }
  }
  document.StartPage(76);
  const platform::FileHandle file = OpenSpoolFile(JobText(job, &Ijob::get_PrintFilePath), as_service);
  CopySpoolFile(file, printer.Handle());
  document.EndPage();
  for (long page = 2; page <= JobLong(job, &Ijob::get_TotalPages); ++page) {
    document.StartPage(117);
    document.EndPage();
  }
  // The owner changes last: until then the job is the service's own, so a
  // failed copy can still delete it.
  if (std::wstring user; JobUserName(job, &user)) SetJobUserName(printer_name_, job_id, user);
  document.Complete();
  SetJobText(job, &Ijob::put_LastPrinter, printer_name_);
}

bool RePrint::IsAvailable() const {
  try {
    SmartPrinterHandle printer(printer_name_, spooler::PRINTER_ACCESS_USE);
    return IsPrinterReady(printer.Handle());
  } catch (...) {
    return false;
  }
}

bool IsPrinterReady(spooler::PrinterHandle printer) {
  spooler::PrinterInfo2 info;
  if (const win::DWORD error = spooler::GetPrinter(printer, &info); error != 0) Fail(error, 181);
  if ((info.status & kPrinterNotReady) != 0) return false;
  std::vector<spooler::JobInfo2> jobs;
  if (const win::DWORD error = spooler::EnumJobs(printer, 0, 999, &jobs); error != 0) Fail(error, 204);
  for (const spooler::JobInfo2& job : jobs) {
    if ((job.status & kJobNotReady) != 0) return false;
  }
  return true;
}

void SetJobUserName(const std::wstring& printer_name, std::uint32_t job_id, const std::wstring& user_name) {
  spooler::PrinterHandle printer = nullptr;
  if (spooler::OpenPrinter(printer_name, &printer, {L"", std::nullopt, spooler::PRINTER_ALL_ACCESS}) != 0) return;
  spooler::JobInfo2 record;
  if (spooler::GetJob(printer, job_id, &record) == 0) {
    record.user_name = user_name;
    (void)spooler::SetJob(printer, job_id, record);
  }
  spooler::ClosePrinter(printer);
}

void RePrint::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kPrinterName, printer_name_);
  writer.WriteBoolValue(kSpoolPausedJob, spool_paused_job_);
  writer.EndObject(kClassTag);
}

void RePrint::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kPrinterName)) {
    element.Retrieve(printer_name_);
  } else if (element.IsA(kSpoolPausedJob)) {
    spool_paused_job_ = element.GetText() == "true";
  }
}
