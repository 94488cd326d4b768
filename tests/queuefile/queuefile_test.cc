#include "common/jobinfo2wrapper.h"

#include <gtest/gtest.h>

#include "common/exception.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/temp_root.h"

namespace kttest {
namespace {

using platform::FromUtf8;

// The job record a fake spooler query hands out.
sp::JobInfo2 g_job;
win::DWORD FakeGetJob(sp::PrinterHandle, win::DWORD, sp::JobInfo2* job) {
  *job = g_job;
  return 0;
}
win::DWORD FailingGetJob(sp::PrinterHandle, win::DWORD, sp::JobInfo2*) {
  return win::ERROR_INVALID_PARAMETER;
}

sp::JobInfo2 SampleJob() {
  sp::JobInfo2 job;
  job.job_id = 42;
  job.printer_name = L"Virtual";
  job.machine_name = L"\\\\host";
  job.document = L"Report\tQ3\r\n[final]";
  job.user_name = L"anna";
  job.notify_name = L"anna";
  job.datatype = L"RAW";
  job.print_processor = L"WinPrint";
  job.driver_name = L"Generic PostScript";
  job.status = sp::JOB_STATUS_PRINTING;
  job.priority = 1;
  job.total_pages = 3;
  job.size = 1234;
  sp::DevMode dm;
  dm.orientation = 2;
  dm.paper_size = 9;
  dm.paper_width = 2100;
  dm.paper_length = 2970;
  dm.copies = -1;
  dm.default_source = 7;
  dm.color = 2;
  dm.duplex = 1;
  job.dev_mode = dm;
  return job;
}

class QueueFileTest : public RootTest {
 protected:
  void SetUp() override { AddPrinterOn(L"Virtual", kPipePrefix + L"Virtual"); }

  std::string SaveBytes(const JobInfo2Wrapper& wrapper) {
    std::string path = root_.File("queue/HLY1.tmp");
    wrapper.Save(FromUtf8(path));
    return ReadFileBytes(path);
  }

  JobInfo2Wrapper LoadBytes(const std::string& bytes) {
    std::string path = root_.File("queue/load.tmp");
    WriteFileBytes(path, bytes);
    platform::FileHandle file = platform::OpenFile(path, win::GENERIC_READ, 0, win::OPEN_EXISTING);
    EXPECT_TRUE(file.valid());
    JobInfo2Wrapper wrapper(&FakeGetJob);
    wrapper.Load(file);
    return wrapper;
  }
};

TEST_F(QueueFileTest, GoldenBytesWithDeviceMode) {
  g_job = SampleJob();
  JobInfo2Wrapper wrapper(&FakeGetJob);
  ASSERT_TRUE(wrapper.ReadJob(L"Virtual", 42, L"placeholder", kPipePrefix + L"Virtual"));
  wrapper.Set(L"PrintFilePath", L"/root/spool/HLY2A.tmp");
  std::wstring expected =
      L"[Color]\n2\n[Copies]\n4294967295\n[DataType]\nRAW\n[Document]\nReportQ3[final]\n"
      L"[DriverName]\nGeneric PostScript\n[Duplex]\n1\n[JobID]\n42\n[MachineName]\n\\\\host\n"
      L"[NotifyName]\nanna\n[Orientation]\n2\n[PaperLength]\n2970\n[PaperSize]\n9\n"
      L"[PaperSource]\n7\n[PaperWidth]\n2100\n[Parameters]\n\n[PortName]\n"
      L"\\\\.\\pipe\\com.kestrune.port\\Virtual\n[PrintFilePath]\n/root/spool/HLY2A.tmp\n"
      L"[PrintProcessor]\nWinPrint\n[PrinterName]\nVirtual\n[Priority]\n1\n[Size]\n1234\n"
      L"[Status]\n16\n[StatusText]\n\n[TotalPages]\n3\n[UserName]\nanna\n";
  std::string bytes = SaveBytes(wrapper);
  EXPECT_EQ(bytes, platform::ToUtf16LeBytes(expected));
  EXPECT_EQ(wrapper.Fields().size(), 25u);
  // No byte-order mark, LF alone.
  EXPECT_EQ(bytes.substr(0, 2), std::string("[\0", 2));
  EXPECT_EQ(bytes.find(std::string("\r\0", 2)), std::string::npos);
}

TEST_F(QueueFileTest, WithoutDeviceModeSeventeenKeys) {
  g_job = SampleJob();
  g_job.dev_mode.reset();
  JobInfo2Wrapper wrapper(&FakeGetJob);
  wrapper.ReadJob(L"Virtual", 42, L"x", L"port");
  EXPECT_EQ(wrapper.Fields().size(), 17u);
  JobInfo2Wrapper loaded = LoadBytes(SaveBytes(wrapper));
  EXPECT_EQ(loaded.Fields().size(), 17u);
  EXPECT_EQ(loaded.Get(L"Copies"), L"");
  EXPECT_EQ(loaded.Fields().count(L"Copies"), 0u);
  EXPECT_EQ(loaded.Get(L"Document"), L"ReportQ3[final]");
  EXPECT_EQ(loaded.Get(L"JobID"), L"42");
}

TEST_F(QueueFileTest, ReadsARealSpoolerJob) {
  win::DWORD id = PrintBytes(L"Virtual", "data", L"Letter", /*paused=*/true);
  JobInfo2Wrapper wrapper(&sp::GetJob);
  wrapper.ReadJob(L"Virtual", id, L"x", kPipePrefix + L"Virtual");
  EXPECT_EQ(wrapper.Fields().size(), 25u);
  EXPECT_EQ(wrapper.Get(L"JobID"), std::to_wstring(id));
  EXPECT_EQ(wrapper.Get(L"Document"), L"Letter");
  EXPECT_EQ(wrapper.Get(L"Size"), L"4");
  EXPECT_EQ(wrapper.Get(L"Status"), L"1");
  EXPECT_EQ(wrapper.Get(L"SerialNumber"), L"");
  wrapper.SetSerialNumber(7);
  EXPECT_EQ(wrapper.Get(L"SerialNumber"), L"7");

  JobInfo2Wrapper failing(&FailingGetJob);
  try {
    failing.ReadJob(L"Virtual", id, L"x", L"p");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_INVALID_PARAMETER);
    EXPECT_NE(e.Message().find(L"jobinfo2wrapper"), std::wstring::npos);
  }
  try {
    JobInfo2Wrapper none(nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind(L"Invalid GetJob function pointer (jobinfo2wrapper-", 0), 0u);
  }
}

TEST_F(QueueFileTest, LoadTable) {
  using Map = std::map<std::wstring, std::wstring>;
  struct Case {
    const char* what;
    std::wstring text;
    Map expected;
    std::string extra_bytes = "";
  } cases[] = {
      {"no final line feed", L"[A]\nx\n[B]\ny", {{L"A", L"x"}, {L"B", L"y"}}},
      {"CR LF and TAB dropped", L"[A]\r\nx\ty\r\n", {{L"A", L"xy"}}},
      {"missing value line", L"[A]\n", {{L"A", L""}}},
      {"brackets not compared", L"<Key>\nv\n", {{L"Key", L"v"}}},
      {"values keep brackets", L"[A]\n[x]y[\n", {{L"A", L"[x]y["}}},
      {"empty key ends", L"[A]\nx\n[]\ny\n[B]\nz\n", {{L"A", L"x"}}},
      {"empty line ends", L"[A]\nx\n\n[B]\nz\n", {{L"A", L"x"}}},
      {"empty file", L"", {}},
      {"surrogate pair", L"[A]\n\U0001F600\n", {{L"A", L"\U0001F600"}}},
      {"odd trailing byte", L"[A]\nx", {{L"A", L"x"}}, "\x41"},
  };
  for (const Case& c : cases) {
    JobInfo2Wrapper loaded = LoadBytes(platform::ToUtf16LeBytes(c.text) + c.extra_bytes);
    Map got(loaded.Fields().begin(), loaded.Fields().end());
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(QueueFileTest, SaveReplacesLongerContent) {
  std::string path = root_.File("queue/HLY1.tmp");
  WriteFileBytes(path, std::string(4096, 'x'));
  JobInfo2Wrapper wrapper(&FakeGetJob);
  wrapper.Set(L"A", L"b");
  wrapper.Save(FromUtf8(path));
  EXPECT_EQ(ReadFileBytes(path), platform::ToUtf16LeBytes(L"[A]\nb\n"));
  // A file held open without sharing cannot be written.
  platform::FileHandle held = platform::OpenFile(path, win::GENERIC_READ, 0, win::OPEN_EXISTING);
  ASSERT_TRUE(held.valid());
  try {
    wrapper.Save(FromUtf8(path));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), win::ERROR_SHARING_VIOLATION);
  }
}

TEST_F(QueueFileTest, PrintFilePathIsTrustedOnlyInsideTheRawFolder) {
  struct Case {
    const wchar_t* path;
    bool trusted;
  } cases[] = {
      {L"/k/spool/HLY1.tmp", true},     {L"/k/spool/", false},
      {L"/k/spool/../etc/passwd", false}, {L"/k/spool/sub/HLY1.tmp", false},
      {L"/k/spool/..", false},          {L"/k/spoolx/HLY1.tmp", false},
      {L"/etc/passwd", false},          {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobInfo2Wrapper::IsTrustedPrintFilePath(c.path, L"/k/spool/"), c.trusted)
        << platform::ToUtf8(c.path);
  }
}

}  // namespace
}  // namespace kttest
