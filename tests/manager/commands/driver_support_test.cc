#include "manager/commands/driver_support.h"

#include <gtest/gtest.h>

#include "common/drivers.h"
#include "common/exception.h"
#include "tests/manager/commands/command_fakes.h"
#include "tests/manager/support/fakes.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

using Names = std::vector<std::wstring>;

TEST(DriverAddedByTest, SelectsTheFirstNewNameOnlyWhenTheListGrew) {
  struct Case {
    Names before, after;
    std::optional<std::wstring> selected;
  };
  const Case cases[] = {
      {{L"A", L"C"}, {L"A", L"C"}, std::nullopt},            // wizard cancelled
      {{L"A", L"C"}, {L"A", L"B", L"C"}, L"B"},              // one installed
      {{L"A"}, {L"Z", L"A", L"B"}, L"Z"},                    // two: the first in the new order
      {{L"A", L"B"}, {L"A"}, std::nullopt},                  // one went away
      {{L"A", L"B"}, {L"A", L"C"}, std::nullopt},            // same count, another name
      {{}, {L"A"}, L"A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager::DriverAddedBy(c.before, c.after), c.selected);
  }
}

class DriverSupportTest : public SeamsTest {
 protected:
  manager::ParentWindow Parent() {
    return {&parent_, [this](bool on) { window_.push_back(on ? L"enable" : L"disable"); },
            [this] { window_.push_back(L"focus"); }};
  }
  int parent_ = 0;
  std::vector<std::wstring> window_;
  FakePrinterUi printer_ui_;
  ScopedPrinterUi scope_{printer_ui_};
};

TEST_F(DriverSupportTest, AddNewSelectsTheDriverTheWizardInstalled) {
  printer_ui_.on_driver_wizard = [] {
    sp::DriverInfo3 driver;
    driver.name = L"Acme";
    ASSERT_EQ(sp::AddPrinterDriver(driver), 0u);
  };
  const auto added = manager::AddNewDriver(Parent());
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->select, L"Acme");
  EXPECT_EQ(added->drivers, Drivers().Names());
  ASSERT_EQ(printer_ui_.calls.size(), 1u);
  EXPECT_EQ(printer_ui_.calls[0].owner, &parent_);
  EXPECT_EQ(window_, (Names{L"disable", L"enable", L"focus"}));

  // Cancelled: nothing to select.
  printer_ui_.on_driver_wizard = nullptr;
  EXPECT_FALSE(manager::AddNewDriver(Parent()).has_value());
}

TEST_F(DriverSupportTest, AWizardThatCannotRunIsReportedWithOneTextAndTheParentComesBack) {
  printer_ui_.on_driver_wizard = [] { throw Exception(L"Unable to load library x"); };
  manager::InstallPrinterDriver(Parent());
  EXPECT_EQ(seams_.prompts.MessageTexts(), Names{manager::kDriverWizardFailure});
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Message");
  EXPECT_EQ(window_, (Names{L"disable", L"enable", L"focus"}));
}

}  // namespace
}  // namespace kttest
