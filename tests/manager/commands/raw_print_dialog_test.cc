// The Raw Print dialog under the dialog hook.
#include "manager/commands/raw_print_dialog.h"

#include <gtest/gtest.h>

#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/fakes.h"
#include "tests/spooler/spooler_helpers.h"

namespace kttest {
namespace {

class RawPrintDialogTest : public SeamsTest {};

std::vector<std::wstring> Items(const wxComboBox& box) {
  std::vector<std::wstring> items;
  for (unsigned i = 0; i < box.GetCount(); ++i) items.push_back(box.GetString(i).ToStdWstring());
  return items;
}

TEST_F(RawPrintDialogTest, ListsEveryPrinterPrintsTheFileAndKeepsTheLastChoice) {
  const std::string out = root_.File("paper.out");
  AddPrinterOn(L"Virtual", kPipePrefix + L"Virtual");
  AddPrinterOn(L"Paper", platform::FromUtf8(out));
  const std::string input = root_.File("input.bin");
  WriteFileBytes(input, std::string("raw\0bytes\x1b", 10));

  std::wstring printer;
  std::wstring path;
  DialogHook hook;
  hook.Answer({"RawPrintDialog", L"Raw Print", wxID_OK, [&](wxDialog& d) {
                 auto& dialog = static_cast<RawPrintDialog&>(d);
                 EXPECT_EQ(Items(*dialog.PrinterBox()), (std::vector<std::wstring>{L"Paper", L"Virtual"}));
                 EXPECT_EQ(d.FindWindow(wxID_OK)->GetLabel(), "&Print");
                 dialog.PrinterBox()->SetStringSelection("Paper");
                 dialog.PathText()->SetValue(input);
               }});
  EXPECT_EQ(RunRawPrint(nullptr, printer, path), 0L);
  EXPECT_EQ(printer, L"Paper");
  std::string printed;
  for (int i = 0; i < 3000 && printed.size() < 10; ++i) {
    printed = ReadFileBytes(out);
    if (printed.size() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(printed, std::string("raw\0bytes\x1b", 10));

  // The next run opens with the last printer and path.
  hook.Answer({"RawPrintDialog", {}, wxID_CANCEL, [&](wxDialog& d) {
                 auto& dialog = static_cast<RawPrintDialog&>(d);
                 EXPECT_EQ(dialog.PrinterBox()->GetStringSelection(), "Paper");
                 EXPECT_EQ(dialog.PathText()->GetValue(), input);
               }});
  EXPECT_EQ(RunRawPrint(nullptr, printer, path), std::nullopt);
}

TEST_F(RawPrintDialogTest, AMissingFileIsRefused) {
  AddPrinterOn(L"Paper", platform::FromUtf8(root_.File("paper.out")));
  std::wstring printer;
  std::wstring path;
  DialogHook hook;
  hook.Answer({"RawPrintDialog", {}, wxID_OK, [&](wxDialog& d) {
                 static_cast<RawPrintDialog&>(d).PathText()->SetValue(root_.File("missing"));
               }});
  EXPECT_EQ(RunRawPrint(nullptr, printer, path), std::nullopt);
  ASSERT_EQ(hook.Shown().size(), 1u);
  EXPECT_TRUE(hook.Shown()[0].refused_by_validator);
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{L"File does not exist."});
  // The title the system gives a box without a caption of its own.
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Error");
}

}  // namespace
}  // namespace kttest
