// Accumulate's time-out through the real print service: jobs printed to a
// virtual printer are held, and the service's main loop releases them once
// no job came for the time-out.
#include <gtest/gtest.h>

#include "platform/spooler/spooler.h"
#include "tests/service/service_harness.h"

namespace {

namespace sp = platform::spooler;

// Pauses or resumes a printer's queue.
void ControlPrinter(const std::wstring& name, std::uint32_t command) {
  sp::PrinterHandle handle = nullptr;
  sp::PrinterDefaults defaults;
  defaults.desired_access = sp::PRINTER_ALL_ACCESS;
  ASSERT_EQ(sp::OpenPrinter(name, &handle, defaults), 0u);
  EXPECT_EQ(sp::SetPrinterCommand(handle, command), 0u);
  sp::ClosePrinter(handle);
}

std::string AccumulateAction(int timeout_seconds, const std::string& children) {
  return "<Accumulate><UID>{6F1C2A0B-1D2E-4F3A-9B8C-7D6E5F4A3B2C}</UID>"
         "<FileSizeTriggerEnabled>false</FileSizeTriggerEnabled>"
         "<SearchTriggerEnabled>false</SearchTriggerEnabled>"
         "<TimeoutTriggerEnabled>true</TimeoutTriggerEnabled>"
         "<TimeoutSeconds>" + std::to_string(timeout_seconds) + "</TimeoutSeconds>"
         "<FileSize>100</FileSize><FileSizeUnit>0</FileSizeUnit>"
         "<SearchTriggerText></SearchTriggerText><SearchType>0</SearchType>"
         "<Actions>" + children + "</Actions></Accumulate>";
}

TEST(AccumulateServiceTest, MainLoopReleasesHeldJobsAfterTheTimeout) {
  kttest::ServiceRoot service;
  service.AddVirtualPrinter("Batch");
  const std::string joined = service.Out("joined.prn");
  service.WriteConfig({{"Batch", AccumulateAction(3, kttest::WriteFileAction(joined))}});
  service.StartService();

  const std::string first = service.root().File("first.txt");
  const std::string second = service.root().File("second.txt");
  kttest::WriteFileBytes(first, "first job;");
  kttest::WriteFileBytes(second, "second job;");
  // Both jobs wait in the paused queue and reach the service back to back,
  // so however slow printing is, the second is held well within the
  // time-out of the first.
  ControlPrinter(L"Batch", sp::PRINTER_CONTROL_PAUSE);
  ASSERT_TRUE(service.Print("Batch", first, "one"));
  ASSERT_TRUE(service.Print("Batch", second, "two"));
  ControlPrinter(L"Batch", sp::PRINTER_CONTROL_RESUME);
  ASSERT_TRUE(service.WaitForLog("Accumulate timeout")) << service.LogText();
  ASSERT_TRUE(service.WaitForFile(joined, 21)) << service.LogText();
  EXPECT_EQ(kttest::ReadFileBytes(joined), "first job;second job;");
  // Both were held: the release came once, for both.
  const std::string log = service.LogText();
  EXPECT_EQ(log.find("Accumulate timeout"), log.rfind("Accumulate timeout"));
  EXPECT_EQ(service.StopService(), 0);
}

}  // namespace
