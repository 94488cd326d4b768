#include "platform/printui/test_page.h"

#include <gtest/gtest.h>

#include "platform/printui/printui.h"
#include "tests/spooler/spooler_helpers.h"
#include "tests/support/wait.h"

namespace kttest {
namespace {

namespace pui = platform::printui;

class TestPageTest : public RootTest {
 protected:
  std::string out_ = root_.File("page.out");
  std::wstring port_ = platform::FromUtf8(out_);

  // Waits until the despooler has written the page to the file port.
  std::string WrittenPage() {
    std::string page;
    WaitFor([&] { return !(page = ReadFileBytes(out_)).empty(); }, std::chrono::seconds(30));
    return page;
  }
};

// The page goes out through the same entry the manager calls, naming the
// printer, its driver and its port; a PostScript driver gets PostScript.
TEST_F(TestPageTest, NamesPrinterDriverAndPortInTheDriversLanguage) {
  AddPrinterOn(L"Text (Desk)", port_, L"Generic / Text Only");

  ASSERT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionTestPage, L"Text (Desk)"), 0u);
  const std::string text = WrittenPage();
  EXPECT_NE(text.find("Printer: Text (Desk)"), std::string::npos) << text;
  EXPECT_NE(text.find("Driver:  Generic / Text Only"), std::string::npos);
  EXPECT_NE(text.find("Port:    " + out_), std::string::npos);
  EXPECT_EQ(text.back(), '\f');

  sp::PrinterInfo2 ps;
  ps.printer_name = L"A (b) \\ c";
  ps.driver_name = L"Generic PostScript";
  const std::string page = pui::TestPageBytes(ps);
  EXPECT_EQ(page.rfind("%!PS", 0), 0u);
  // The name stays inside its PostScript string.
  EXPECT_NE(page.find("(Printer: A \\(b\\) \\\\ c) show"), std::string::npos) << page;
}

TEST_F(TestPageTest, UnknownPrinterAndUnknownActionAreRefused) {
  EXPECT_EQ(InvokePrinterCommand(nullptr, pui::kPrintActionTestPage, L"Nobody"),
            win::ERROR_INVALID_PRINTER_NAME);
  AddPrinterOn(L"P", port_);
  EXPECT_EQ(InvokePrinterCommand(nullptr, 99, L"P"), win::ERROR_INVALID_PARAMETER);
}

TEST_F(TestPageTest, DatatypeIsThePrintersWhenItTakesIt) {
  sp::PrinterInfo2 printer;
  sp::DriverInfo3 v3;
  EXPECT_EQ(pui::TestPageDatatype(printer, v3), L"RAW");
  sp::DriverInfo3 v4;
  v4.version = 4;
  EXPECT_EQ(pui::TestPageDatatype(printer, v4), L"XPS_PASS");
}

}  // namespace
}  // namespace kttest
