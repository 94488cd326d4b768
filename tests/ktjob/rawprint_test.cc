/*
 * Checks RawPrintFile and IsVersion4Driver against the spooler of a temporary root. Each test gets
 * a paused printer, so each document it prints stays queued for Jobs to enumerate and inspect: its
 * name, datatype, size, pages, status and reprints. Further printers are added where a test needs
 * them: one with a file port to compare the bytes that arrive, and one with a version-4 driver.
 * The last tests drive the same routine through the job object's RePrint, directly and by name,
 * including the refusal once the reprint count reaches kMostReprints.
 */
#include "ktjob/rawprint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ktjob/ilog.h"
#include "ktjob/ijob.h"
#include "ktjob/ijoborigin.h"
#include "platform/com/activation.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

namespace sp = platform::spooler;
using namespace platform::com;

// The HRESULT that RawPrintFile and RePrint return when the printer name opens no printer, and
// also when the name is null.
constexpr HRESULT kUnknownPrinter = static_cast<HRESULT>(0x80070709);

// A root with one paused printer, so that printed jobs stay in its queue to
// be looked at, and one printer that writes its jobs to a file.
class RawPrintTest : public kttest::RootTest {
 protected:
  void SetUp() override {
    AddPrinter(kHeld, L"Generic Raw Passthrough", L"FILE:");
    // Pausing needs full access; Open's default access only allows printing.
    sp::PrinterHandle handle = Open(kHeld, sp::PRINTER_ALL_ACCESS);
    ASSERT_EQ(sp::SetPrinterCommand(handle, sp::PRINTER_CONTROL_PAUSE), 0u);
    sp::ClosePrinter(handle);
  }

  void AddPrinter(const std::wstring& name, const std::wstring& driver, const std::wstring& port) {
    sp::PrinterInfo2 info;
    info.printer_name = name;
    info.port_name = port;
    info.driver_name = driver;
    info.print_processor = sp::kPrintProcessor;
    sp::PrinterHandle handle = nullptr;
    ASSERT_EQ(sp::AddPrinter(info, &handle), 0u);
    sp::ClosePrinter(handle);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
  // returned handle is null.
  sp::PrinterHandle Open(const std::wstring& name, std::uint32_t access = sp::PRINTER_ACCESS_USE) {
    sp::PrinterDefaults defaults;
    defaults.desired_access = access;
    sp::PrinterHandle handle = nullptr;
    EXPECT_EQ(sp::OpenPrinter(name, &handle, defaults), 0u);
    return handle;
  }

  // Enumerates up to 100 jobs from the first one, in queue order.
  std::vector<sp::JobInfo2> Jobs(const std::wstring& printer) {
    std::vector<sp::JobInfo2> jobs;
    sp::PrinterHandle handle = Open(printer);
    EXPECT_EQ(sp::EnumJobs(handle, 0, 100, &jobs), 0u);
    sp::ClosePrinter(handle);
    return jobs;
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = root_.File(name);
    kttest::WriteFileBytes(path, bytes);
    return path;
  }

  static std::wstring Wide(const std::string& text) { return platform::FromUtf8(text); }

  const std::wstring kHeld = L"Held Printer";
};

// A zero-byte file still makes one ended RAW job, counted as one page.
TEST_F(RawPrintTest, EmptyFileIsOneEmptyPage) {
  const std::wstring file = Wide(WriteFile("empty.prn", ""));
  EXPECT_EQ(RawPrintFile(file.c_str(), kHeld.c_str(), L"Empty"), S_OK);
  auto jobs = Jobs(kHeld);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document, L"Empty");
  EXPECT_EQ(jobs[0].datatype, L"RAW");
  EXPECT_EQ(jobs[0].size, 0u);
  EXPECT_EQ(jobs[0].total_pages, 1u);
  EXPECT_EQ(jobs[0].status & sp::JOB_STATUS_SPOOLING, 0u) << "the document was ended";
}

// Jobs come back in the order they were submitted. The null name became the file path, while the
// empty name was kept as empty.
TEST_F(RawPrintTest, DocumentNameFallsBackToTheFileNameOnlyWhenNull) {
  const std::wstring file = Wide(WriteFile("doc.prn", "abc"));
  EXPECT_EQ(RawPrintFile(file.c_str(), kHeld.c_str(), nullptr), S_OK);
  EXPECT_EQ(RawPrintFile(file.c_str(), kHeld.c_str(), L""), S_OK);
  auto jobs = Jobs(kHeld);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].document, file);
  EXPECT_EQ(jobs[1].document, L"");
  EXPECT_EQ(jobs[0].size, 3u);
}

// Neither call leaves a job on the held printer.
TEST_F(RawPrintTest, UnknownPrinterStartsNoDocument) {
  const std::wstring file = Wide(WriteFile("x.prn", "x"));
  EXPECT_EQ(RawPrintFile(file.c_str(), L"No Such Printer", L"x"), kUnknownPrinter);
  EXPECT_EQ(RawPrintFile(file.c_str(), nullptr, L"x"), kUnknownPrinter);
  EXPECT_TRUE(Jobs(kHeld).empty());
  EXPECT_FALSE(IsVersion4Driver(L"No Such Printer"));
}

// Each failure here happens after the document was started. The four calls therefore leave four
// jobs, each ended and each empty.
TEST_F(RawPrintTest, UnreadableFileFailsAfterAnEmptyDocument) {
  const std::wstring missing = Wide(root_.File("missing.prn"));
  EXPECT_EQ(RawPrintFile(missing.c_str(), kHeld.c_str(), L"missing"), win::E_FAIL);
  // A name with no UTF-8 form names no file.
  const std::wstring unpaired = Wide(root_.File("bad")) + wchar_t(0xD800);
  EXPECT_EQ(RawPrintFile(unpaired.c_str(), kHeld.c_str(), L"unpaired"), win::E_FAIL);
  EXPECT_EQ(RawPrintFile(nullptr, kHeld.c_str(), nullptr), win::E_FAIL);
  // A folder opens but cannot be read.
  const std::wstring folder = Wide(root_.Path());
  EXPECT_EQ(RawPrintFile(folder.c_str(), kHeld.c_str(), L"folder"), win::E_FAIL);
  auto jobs = Jobs(kHeld);
  ASSERT_EQ(jobs.size(), 4u) << "each started document was ended";
  for (const auto& job : jobs) {
    EXPECT_EQ(job.size, 0u);
    EXPECT_EQ(job.status & sp::JOB_STATUS_SPOOLING, 0u);
  }
}

// The two sizes are 8192 bytes and 12305 bytes. The byte pattern starts with a NUL and changes
// along the file, so a dropped, altered or reordered byte shows in the comparison. The port file
// is polled for up to 10 seconds, in 200 steps of 50 ms.
TEST_F(RawPrintTest, BytesArriveUnchangedAtThePort) {
  const std::string out = root_.File("out.prn");
  ASSERT_EQ(sp::AddPortEx(Wide(out), sp::kLocalPortMonitor), 0u);
  AddPrinter(L"File Printer", L"Generic Raw Passthrough", Wide(out));
  for (std::size_t size : {std::size_t{8192}, std::size_t{4096 * 3 + 17}}) {
    std::filesystem::remove(out);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::wstring file = Wide(WriteFile("data.prn", bytes));
    ASSERT_EQ(RawPrintFile(file.c_str(), L"File Printer", L"data"), S_OK);
    std::string written;
    for (int i = 0; i < 200 && written.size() < size; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      written = kttest::ReadFileBytes(out);
    }
    EXPECT_EQ(written, bytes) << size;
  }
}

TEST_F(RawPrintTest, Version4DriverGetsXpsPassThrough) {
  sp::DriverInfo3 driver;
  driver.version = 4;
  driver.name = L"Test v4 Driver";
  driver.environment = sp::kEnvironment;
  ASSERT_EQ(sp::AddPrinterDriver(driver), 0u);
  AddPrinter(L"V4 Printer", driver.name, L"FILE:");
  sp::PrinterHandle handle = Open(L"V4 Printer", sp::PRINTER_ALL_ACCESS);
  ASSERT_EQ(sp::SetPrinterCommand(handle, sp::PRINTER_CONTROL_PAUSE), 0u);
  sp::ClosePrinter(handle);
  // The routine opens every printer for RAW before it asks for the driver,
  // as on Windows, where a version-4 queue takes RAW as its default.
  sp::PrinterDefaults raw;
  raw.datatype = L"RAW";
  sp::PrinterHandle probe = nullptr;
  // The test is skipped when RAW cannot be opened on this printer, because the routine could not
  // reach its driver check.
  if (sp::OpenPrinter(L"V4 Printer", &probe, raw) != 0u)
    GTEST_SKIP() << "the local spooler refuses RAW for version-4 printers";
  sp::ClosePrinter(probe);
  EXPECT_TRUE(IsVersion4Driver(L"V4 Printer"));
  EXPECT_FALSE(IsVersion4Driver(kHeld.c_str()));

  const std::wstring file = Wide(WriteFile("page.xps", "PK"));
  EXPECT_EQ(RawPrintFile(file.c_str(), L"V4 Printer", L"xps"), S_OK);
  auto jobs = Jobs(L"V4 Printer");
  ASSERT_EQ(jobs.size(), 1u);
  // On a version-4 printer the file goes out as XPS_PASS instead of RAW.
  EXPECT_EQ(jobs[0].datatype, L"XPS_PASS");
}

TEST_F(RawPrintTest, RePrintOfTheJobObjectIsTheRawPrint) {
  Apartment apartment;
  ASSERT_EQ(RegisterServer(JobServerPath()), S_OK);
  ComPtr<Ijob> job;
  ASSERT_EQ(CreateObject(kJobProgId, IID_Ijob, job.PutVoid()), S_OK);
  const std::wstring file = Wide(WriteFile("again.prn", "again"));
  Bstr name(file), printer(kHeld), document(L"Reprinted");
  EXPECT_EQ(job->RePrint(name.Get(), printer.Get(), document.Get()), S_OK);
  Bstr nowhere(L"Nowhere");
  EXPECT_EQ(job->RePrint(name.Get(), nowhere.Get(), document.Get()), kUnknownPrinter);

  // By name, as a script calls it: a failure arrives as an exception that
  // carries the routine's HRESULT.
  const Variant owned[] = {Variant::String(file), Variant::String(L"Nowhere"),
                           Variant::NullString()};
  // These are shallow copies that own nothing, so the Variants in owned must outlive args.
  const VARIANT args[] = {owned[0], owned[1], owned[2]};  // views; owned above
  DISPID dispid = 0;
  ASSERT_EQ(GetDispId(job.Get(), L"reprint", &dispid), S_OK);
  EXCEPINFO info;
  EXPECT_EQ(InvokeDispId(job.Get(), dispid, DISPATCH_METHOD, args, nullptr, &info),
            win::DISP_E_EXCEPTION);
  // The exception information carries the routine's own HRESULT, and ClearExcepInfo then frees its
  // strings.
  EXPECT_EQ(info.scode, kUnknownPrinter);
  ClearExcepInfo(&info);
  // CallMethod returns the routine's HRESULT itself, not DISP_E_EXCEPTION.
  EXPECT_EQ(CallMethod(job.Get(), L"RePrint", args), kUnknownPrinter);
  const Variant good_owned[] = {Variant::String(file), Variant::String(kHeld),
                                Variant::NullString()};
  const VARIANT good[] = {good_owned[0], good_owned[1], good_owned[2]};
  EXPECT_EQ(CallMethod(job.Get(), L"RePrint", good), S_OK);

  auto jobs = Jobs(kHeld);
  // Only the two calls naming the held printer made jobs. The first job holds the 5 bytes of
  // "again".
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].document, L"Reprinted");
  EXPECT_EQ(jobs[0].size, 5u);
  EXPECT_EQ(jobs[1].document, file) << "a null document name takes the file's";
}

// The reprints behind a job go on, one more, to the document its RePrint
// makes; from a job with the most behind it the reprint is refused, with
// an error line to the job's logger, and makes nothing.
TEST_F(RawPrintTest, RePrintOfTheJobObjectCountsReprintsAndStopsAtTheBound) {
  struct Lines final : ILog {
    void Error(const std::wstring& text, const bool&, const WindowHandle&) override {
      lines.push_back(L"[Error]" + text);
    }
    void Write(const std::wstring& text, const bool&, const WindowHandle&) override {
      lines.push_back(text);
    }
    void WriteRaw(const char*, int) override {}
    std::vector<std::wstring> lines;
  } log;
  Apartment apartment;
  ASSERT_EQ(RegisterServer(JobServerPath()), S_OK);
  ComPtr<Ijob> job;
  ASSERT_EQ(CreateObject(kJobProgId, IID_Ijob, job.PutVoid()), S_OK);
  // The pointer is converted to ILog before its address becomes the integer, so the job receives
  // the address of the ILog base.
  ASSERT_EQ(job->SetLogger(reinterpret_cast<ULONG_PTR>(static_cast<ILog*>(&log))), S_OK);
  ComPtr<IJobOrigin> reprints;
  ASSERT_EQ(job.As(IID_IJobOrigin, &reprints), S_OK);
  const Bstr name(Wide(WriteFile("again.prn", "again"))), printer(kHeld), document(L"Again");

  // One below the bound succeeds, and the new document's reprints equal kMostReprints, which is
  // one more than the count put.
  ASSERT_EQ(reprints->put_Reprints(kMostReprints - 1), S_OK);
  EXPECT_EQ(job->RePrint(name.Get(), printer.Get(), document.Get()), S_OK);
  ASSERT_EQ(Jobs(kHeld).size(), 1u);
  EXPECT_EQ(Jobs(kHeld)[0].reprints, kMostReprints);

  ASSERT_EQ(reprints->put_Reprints(kMostReprints), S_OK);
  // At the bound the call is refused with E_ABORT. No job is added, and exactly one error line
  // naming the printer goes to the logger.
  EXPECT_EQ(job->RePrint(name.Get(), printer.Get(), document.Get()), win::E_ABORT);
  EXPECT_EQ(Jobs(kHeld).size(), 1u);
  EXPECT_EQ(log.lines, std::vector<std::wstring>{L"[Error]" + ReprintChainRefusal(kHeld)});
}

}  // namespace
