// ktprint: the local spooler's command-line client.
//
// It prints a file to a printer as an application would (one document, with
// its document name, owner, copies, paper, orientation, colour and duplex),
// and lists and controls printers, ports, jobs and drivers. Exit code 0 on
// success; otherwise the Windows error number's text goes to standard error
// (for a document refused room on the disk, the spooler's words of why) and
// the exit code is 1 (2 for a usage error).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/root.h"
#include "platform/root_setting.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "platform/uncaught.h"

namespace sp = platform::spooler;
using platform::FromUtf8;
using platform::ToUtf8;

namespace {

// Printed to standard error with exit code 2 when no command is given, or when any UsageError is
// thrown.
constexpr const char* kUsage = R"(usage:
  ktprint print [options] PRINTER FILE
      --document NAME  --user NAME  --copies 1-32767
      --paper letter|legal|a3|a4|a5|1-32767  --orientation portrait|landscape
      --color | --mono  --duplex simplex|long|short  --datatype TYPE
      --pages 1-100000  --wait
  ktprint printers | ports | drivers | jobs PRINTER
  ktprint add-printer NAME PORT DRIVER [--comment TEXT] [--attributes N]
  ktprint delete-printer NAME
  ktprint add-port NAME [--monitor NAME]      ktprint delete-port NAME
  ktprint add-monitor NAME                    ktprint delete-monitor NAME
  ktprint add-driver NAME [--version N] [--file DEPENDENT-FILE]...
  ktprint pause PRINTER [JOB]   ktprint resume PRINTER [JOB]   ktprint cancel PRINTER JOB
  ktprint purge PRINTER         ktprint set-status PRINTER BITS
  ktprint default [PRINTER]
Numbers are decimal, or hexadecimal after "0x"; N, JOB and BITS are 0 to 0xFFFFFFFF.
)";

// The ranges of the numbers. Copies and paper codes are what the device
// mode holds (16 bits, signed); a page costs the spooler a record update, so
// the pages of one document are bounded where no real document reaches.
constexpr std::uint64_t kMostCopies = 32767;
constexpr std::uint64_t kMostPaperCode = 32767;
constexpr std::uint64_t kMostPages = 100000;
// The largest value Dword accepts, for job numbers, status bits, versions and attributes.
constexpr std::uint64_t kMostDword = 0xFFFFFFFF;

// Thrown by parsing and checks; main catches it, prints the usage text and returns 2.
struct UsageError {};

// Splits the words after the command into positional words and --name options, keeping their
// order; options may repeat.
class Args {
 public:
  Args(int argc, char** argv) {
    // Starts at 2 because argv[0] is the program and argv[1] the command word, which Run reads.
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg.rfind("--", 0) == 0) {
        std::string name = arg.substr(2);
        // These three are flags without a value. Every other option takes the next word as its
        // value, even one starting with --, and an option at the very end with no value is a usage
        // error.
        if (name == "color" || name == "mono" || name == "wait") {
          options_.insert({name, ""});
        } else {
          if (i + 1 >= argc) throw UsageError{};
          options_.insert({name, argv[++i]});
        }
      } else {
        positional_.push_back(arg);
      }
    }
  }
  // Positional word i as wide text; asking past the end throws UsageError, so commands need not
  // check Count first.
  std::wstring At(std::size_t i) const {
    if (i >= positional_.size()) throw UsageError{};
    return FromUtf8(positional_[i]);
  }
  std::size_t Count() const { return positional_.size(); }
  bool Has(const std::string& name) const { return options_.count(name) != 0; }
  // When an option repeats, which of its values this returns is not fixed; All yields each of them
  // in the order given.
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    auto it = options_.find(name);
    return it == options_.end() ? fallback : it->second;
  }
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> values;
    auto range = options_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    return values;
  }

 private:
  std::vector<std::string> positional_;
  std::multimap<std::string, std::string> options_;
};

// explained: what the spooler said of this failure, in place of the
// number's own text (a refusal of room on the disk says whose jobs hold it).
int Report(win::DWORD error, const std::wstring& explained = {}) {
  // Success prints nothing and returns 0; any error prints its number and text and returns 1.
  if (error == win::ERROR_SUCCESS) return 0;
  // When there is no explanation and no system text for the number, the line ends right after the
  // colon.
  const std::optional<std::wstring> text =
      explained.empty() ? platform::SystemMessageText(error) : std::optional<std::wstring>(explained);
  std::cerr << "ktprint: error " << error << ": " << (text ? ToUtf8(*text) : "") << "\n";
  return 1;
}

// A number of the command line in [least, most]: decimal digits, or
// hexadecimal ones after "0x". A sign, a blank, anything after the digits
// or a value outside the range is a usage error, never a number wrapped
// into the range.
std::uint64_t Number(const std::string& text, std::uint64_t least, std::uint64_t most) {
  // Base 16 is chosen only for a leading 0x or 0X followed by at least one more character. A bare
  // "0x" stays decimal and fails the character check.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // The character check rejects signs and blanks that strtoull would accept, such as "-1", which
  // it would otherwise wrap to the largest value.
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) throw UsageError{};
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  // Over 64 bits sets ERANGE. "40000" for copies passes the digit check but is above 32767, so it
  // is a usage error.
  if (errno == ERANGE || value < least || value > most) throw UsageError{};
  return value;
}

// The range stops at 0xFFFFFFFF, so the cast to 32 bits never truncates.
std::uint32_t Dword(const std::string& text) {
  return static_cast<std::uint32_t>(Number(text, 0, kMostDword));
}

// An open printer, closed when it goes.
class Printer {
 public:
  // The requested access always overrides whatever base holds; base is copied, so the caller's
  // defaults are left unchanged.
  win::DWORD Open(const std::wstring& name, std::uint32_t access,
                  const sp::PrinterDefaults* base = nullptr) {
    sp::PrinterDefaults defaults = base ? *base : sp::PrinterDefaults{};
    defaults.desired_access = access;
    return sp::OpenPrinter(name, &handle_, defaults);
  }
  ~Printer() {
    // A Printer that was never opened keeps a null handle and closes nothing.
    if (handle_ != nullptr) sp::ClosePrinter(handle_);
  }
  sp::PrinterHandle get() const { return handle_; }

 private:
  sp::PrinterHandle handle_ = nullptr;
};

std::int16_t PaperCode(const std::string& paper) {
  static const std::map<std::string, std::int16_t> names = {
      {"letter", sp::DMPAPER_LETTER}, {"legal", sp::DMPAPER_LEGAL}, {"a3", sp::DMPAPER_A3},
      {"a4", sp::DMPAPER_A4},         {"a5", sp::DMPAPER_A5}};
  auto it = names.find(paper);
  // Names other than the five listed must be a number from 1 to 32767, so "b5" is a usage error.
  return it != names.end() ? it->second : static_cast<std::int16_t>(Number(paper, 1, kMostPaperCode));
}

// Only fields whose options were given are overridden on dm. If both --color and --mono are given,
// the result is monochrome, because mono is applied last.
sp::DevMode DevModeFrom(const Args& args, sp::DevMode dm) {
  if (args.Has("copies")) dm.copies = static_cast<std::int16_t>(Number(args.Get("copies"), 1, kMostCopies));
  if (args.Has("paper")) dm.paper_size = PaperCode(args.Get("paper"));
  if (args.Has("orientation")) {
    std::string o = args.Get("orientation");
    if (o != "portrait" && o != "landscape") throw UsageError{};
    dm.orientation = o == "portrait" ? sp::DMORIENT_PORTRAIT : sp::DMORIENT_LANDSCAPE;
  }
  if (args.Has("color")) dm.color = sp::DMCOLOR_COLOR;
  if (args.Has("mono")) dm.color = sp::DMCOLOR_MONOCHROME;
  if (args.Has("duplex")) {
    std::string d = args.Get("duplex");
    if (d == "simplex") dm.duplex = sp::DMDUP_SIMPLEX;
    else if (d == "long") dm.duplex = sp::DMDUP_VERTICAL;
    else if (d == "short") dm.duplex = sp::DMDUP_HORIZONTAL;
    else throw UsageError{};
  }
  return dm;
}

// Writes the whole file to the open document.
win::DWORD CopyToPrinter(const platform::FileHandle& file, sp::PrinterHandle printer) {
  return sp::WritePrinterFromFile(printer, file.get(), nullptr);
}

int Print(const Args& args) {
  std::wstring printer_name = args.At(0);
  std::string path = ToUtf8(args.At(1));
  // Every option is checked before anything is opened or queued.
  const std::uint64_t pages = args.Has("pages") ? Number(args.Get("pages"), 1, kMostPages) : 1;
  // Run once on an empty device mode only to throw any usage error before the file or printer is
  // touched; the result is dropped.
  DevModeFrom(args, sp::DevMode{});
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open, such as a missing file, is reported through its errno mapped to a Windows
  // number.
  if (fd < 0) return Report(platform::ErrnoToWin32(errno));
  platform::FileHandle file(fd);

  // This first handle, with use access, only reads the printer's device mode. The options are then
  // laid over the printer's own settings rather than blank ones.
  Printer probe;
  if (win::DWORD e = probe.Open(printer_name, sp::PRINTER_ACCESS_USE)) return Report(e);
  sp::PrinterInfo2 info;
  if (win::DWORD e = sp::GetPrinter(probe.get(), &info)) return Report(e);
  sp::PrinterDefaults defaults;
  // Falls back to an empty device mode when the printer reports none.
  defaults.dev_mode = DevModeFrom(args, info.dev_mode.value_or(sp::DevMode{}));
  // Setting another owner is an administrator's right, as with SetJob.
  bool as_other = args.Has("user");
  Printer printer;
  // Full access is requested only with --user, so an ordinary print needs only the right to use
  // the printer.
  if (win::DWORD e = printer.Open(printer_name, as_other ? sp::PRINTER_ALL_ACCESS
                                                         : sp::PRINTER_ACCESS_USE, &defaults)) {
    return Report(e);
  }
  sp::DocInfo1 doc;
  // Without --document, the job is named by the file path as given on the command line.
  doc.document_name = args.Has("document") ? FromUtf8(args.Get("document")) : args.At(1);
  // An empty datatype is passed when --datatype is absent.
  doc.datatype = FromUtf8(args.Get("datatype"));
  win::DWORD job_id = 0;
  if (win::DWORD e = sp::StartDocPrinter(printer.get(), doc, &job_id)) return Report(e);
  // The owner is changed by reading the job back and setting it with the new user name. If either
  // step fails, the job just started is deleted and the document ended, so no half-made job is
  // left.
  if (as_other) {
    sp::JobInfo2 job;
    win::DWORD e = sp::GetJob(printer.get(), job_id, &job);
    if (e == 0) {
      job.user_name = FromUtf8(args.Get("user"));
      e = sp::SetJob(printer.get(), job_id, job);
    }
    if (e != 0) {
      (void)sp::SetJobCommand(printer.get(), job_id, sp::JOB_CONTROL_DELETE);
      (void)sp::EndDocPrinter(printer.get());
      return Report(e);
    }
  }
  // All of the file's bytes go into the first page. --pages only adds empty pages after it:
  // --pages 3 gives one data page and two empty ones.
  win::DWORD error = sp::StartPagePrinter(printer.get());
  if (error == 0) error = CopyToPrinter(file, printer.get());
  if (error == 0) error = sp::EndPagePrinter(printer.get());
  for (std::uint64_t page = 2; error == 0 && page <= pages; ++page) {
    error = sp::StartPagePrinter(printer.get());
    if (error == 0) error = sp::EndPagePrinter(printer.get());
  }
  // After any failure the job is deleted before the document ends, so it is never left queued
  // short.
  if (error != 0) (void)sp::SetJobCommand(printer.get(), job_id, sp::JOB_CONTROL_DELETE);
  win::DWORD end = sp::EndDocPrinter(printer.get());
  // An EndDocPrinter failure is reported only when every earlier step succeeded; the first error
  // wins.
  if (error == 0) error = end;
  // The spooler's own words for the refusal, when it gives any, replace the number's text, for
  // instance for a document refused room on the disk.
  if (error != 0) return Report(error, sp::WriteRefusal(printer.get()));
  // The job number goes to standard output only on success, and before any waiting.
  std::cout << job_id << "\n";
  if (args.Has("wait")) {
    // Until the job has left the queue or its port failed.
    while (true) {
      sp::JobInfo2 job;
      // A failed GetJob is taken to mean the job has left the queue, and ends the wait with exit
      // code 0.
      if (sp::GetJob(printer.get(), job_id, &job) != 0) break;
      if (job.status & sp::JOB_STATUS_ERROR) {
        std::cerr << "ktprint: job " << job_id << ": " << ToUtf8(job.status_text) << "\n";
        return 1;
      }
      // Polls every 10 ms, with no time limit.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return 0;
}

int ListPrinters() {
  std::vector<sp::PrinterInfo2> printers;
  if (win::DWORD e = sp::EnumPrinters(&printers)) return Report(e);
  for (const auto& p : printers) {
    std::printf("%s\t%s\t%s\tstatus=0x%X\tattributes=0x%X\tjobs=%u\n", ToUtf8(p.printer_name).c_str(),
                ToUtf8(p.port_name).c_str(), ToUtf8(p.driver_name).c_str(), p.status,
                p.attributes, p.jobs);
  }
  return 0;
}

int ListPorts() {
  std::vector<sp::PortInfo2> ports;
  if (win::DWORD e = sp::EnumPorts(&ports)) return Report(e);
  for (const auto& p : ports) {
    std::printf("%s\t%s\n", ToUtf8(p.port_name).c_str(), ToUtf8(p.monitor_name).c_str());
  }
  return 0;
}

int ListDrivers() {
  std::vector<sp::DriverInfo3> drivers;
  if (win::DWORD e = sp::EnumPrinterDrivers(&drivers)) return Report(e);
  for (const auto& d : drivers) std::printf("%s\tversion=%u\n", ToUtf8(d.name).c_str(), d.version);
  return 0;
}

int ListJobs(const Args& args) {
  Printer printer;
  if (win::DWORD e = printer.Open(args.At(0), sp::PRINTER_ACCESS_USE)) return Report(e);
  std::vector<sp::JobInfo2> jobs;
  // Asks from the first job with the largest count, so the listing is not cut short.
  if (win::DWORD e = sp::EnumJobs(printer.get(), 0, 0xFFFFFFFF, &jobs)) return Report(e);
  for (const auto& j : jobs) {
    std::printf("%u\tstatus=0x%X\t%s\t%s\tpages=%u\tsize=%llu\n", j.job_id, j.status,
                ToUtf8(j.document).c_str(), ToUtf8(j.user_name).c_str(), j.total_pages,
                static_cast<unsigned long long>(j.size64));
  }
  return 0;
}

int AddPrinter(const Args& args) {
  sp::PrinterInfo2 info;
  info.printer_name = args.At(0);
  info.port_name = args.At(1);
  info.driver_name = args.At(2);
  info.comment = FromUtf8(args.Get("comment"));
  info.print_processor = sp::kPrintProcessor;
  // Given attributes are checked through Dword like any other number; without --attributes the
  // fixed default is used.
  info.attributes = Dword(args.Get("attributes", "0x1001"));
  sp::PrinterHandle handle = nullptr;
  if (win::DWORD e = sp::AddPrinter(info, &handle)) return Report(e);
  // The new printer's handle is only closed; the command keeps nothing open.
  sp::ClosePrinter(handle);
  return 0;
}

// Opens with full access and sends one printer control; value matters only for set-status.
int PrinterCommand(const Args& args, std::uint32_t command, std::uint32_t value = 0) {
  Printer printer;
  if (win::DWORD e = printer.Open(args.At(0), sp::PRINTER_ALL_ACCESS)) return Report(e);
  return Report(sp::SetPrinterCommand(printer.get(), command, value));
}

int JobOrPrinterCommand(const Args& args, std::uint32_t job_command, std::uint32_t printer_command) {
  // With only a printer named, the printer itself is controlled, which always takes full access.
  if (args.Count() < 2) return PrinterCommand(args, printer_command);
  // An administrator controls every job; any account its own, for which
  // the right to use the printer is enough.
  Printer printer;
  // Only ERROR_ACCESS_DENIED is retried with use access; any other failure is reported as it is.
  win::DWORD e = printer.Open(args.At(0), sp::PRINTER_ALL_ACCESS);
  if (e == win::ERROR_ACCESS_DENIED) e = printer.Open(args.At(0), sp::PRINTER_ACCESS_USE);
  if (e != win::ERROR_SUCCESS) return Report(e);
  // The job number is the second positional word, 0 to 0xFFFFFFFF.
  return Report(sp::SetJobCommand(printer.get(), Dword(ToUtf8(args.At(1))), job_command));
}

// Dispatches on the command word. A missing positional word anywhere becomes a UsageError from
// Args::At, and an unknown command falls through to the throw at the end.
int Run(const std::string& command, const Args& args) {
  if (command == "print") return Print(args);
  if (command == "printers") return ListPrinters();
  if (command == "ports") return ListPorts();
  if (command == "drivers") return ListDrivers();
  if (command == "jobs") return ListJobs(args);
  if (command == "add-printer") return AddPrinter(args);
  if (command == "delete-printer") {
    Printer printer;
    if (win::DWORD e = printer.Open(args.At(0), sp::PRINTER_ALL_ACCESS)) return Report(e);
    return Report(sp::DeletePrinter(printer.get()));
  }
  if (command == "add-port") {
    // Without --monitor, the port is added under the monitor named "Local Port".
    return Report(sp::AddPortEx(args.At(0), FromUtf8(args.Get("monitor", "Local Port"))));
  }
  if (command == "delete-port") return Report(sp::DeletePort(args.At(0)));
  if (command == "add-monitor") return Report(sp::AddMonitor(args.At(0)));
  if (command == "delete-monitor") return Report(sp::DeleteMonitor(args.At(0)));
  if (command == "add-driver") {
    sp::DriverInfo3 driver;
    driver.name = args.At(0);
    // The driver version defaults to 3, and each --file adds a dependent file in the order given.
    driver.version = Dword(args.Get("version", "3"));
    for (const std::string& file : args.All("file")) driver.dependent_files.push_back(FromUtf8(file));
    return Report(sp::AddPrinterDriver(driver));
  }
  if (command == "pause") return JobOrPrinterCommand(args, sp::JOB_CONTROL_PAUSE, sp::PRINTER_CONTROL_PAUSE);
  if (command == "resume") return JobOrPrinterCommand(args, sp::JOB_CONTROL_RESUME, sp::PRINTER_CONTROL_RESUME);
  if (command == "cancel") {
    // Cancel always needs a job number, so it never reaches the printer-wide branch, where command
    // 0 would be sent.
    if (args.Count() < 2) throw UsageError{};
    return JobOrPrinterCommand(args, sp::JOB_CONTROL_DELETE, 0);
  }
  if (command == "purge") return PrinterCommand(args, sp::PRINTER_CONTROL_PURGE);
  if (command == "set-status") {
    // The status bits are taken from the second positional word.
    return PrinterCommand(args, sp::PRINTER_CONTROL_SET_STATUS, Dword(ToUtf8(args.At(1))));
  }
  if (command == "default") {
    // With a name, this sets the default printer; without one, it prints the current default.
    if (args.Count() > 0) return Report(sp::SetDefaultPrinter(args.At(0)));
    std::wstring name;
    if (win::DWORD e = sp::GetDefaultPrinter(&name)) return Report(e);
    std::printf("%s\n", ToUtf8(name).c_str());
    return 0;
  }
  throw UsageError{};
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetProgramFileMask();
  if (!platform::RootSettingUsable("ktprint")) return 1;
  // Without a command word, the usage text goes out with exit code 2.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    // Args is built inside the try, so an option at the end with no value also ends in the usage
    // text.
    return Run(argv[1], Args(argc, argv));
  } catch (const UsageError&) {
    std::fputs(kUsage, stderr);
    return 2;
  } catch (...) {
    // Any other exception goes to the shared reporter, whose result becomes the exit code.
    return platform::ReportUncaughtException("ktprint");
  }
}
