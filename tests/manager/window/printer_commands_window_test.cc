// The main window's printer commands, reached through its toolbar, menus,
// popup, keys and double-click: each acts on the selected row and shows its
// change in the printer list.
#include <gtest/gtest.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "common/printers/printer_admin.h"
#include "common/printers/printers.h"
#include "manager/seams/wx_seams.h"
#include "manager/window/ids.h"
#include "manager/window/main_frame_controller.h"
#include "manager/wizard/create_printer_wizard.h"
#include "platform/printui/printui.h"
#include "platform/text.h"
#include "tests/manager/commands/command_fakes.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"
#include "tests/manager/support/virtual_printers.h"
#include "tests/manager/support/window_requests.h"

namespace kttest {
namespace {

using manager::MainFrameController;
using Names = std::vector<std::wstring>;
namespace ids = manager::ids;

// The wizard's pages walked to Finish; a non-empty `name` replaces the one
// on the first page.
DialogAnswer FinishWizard(const std::wstring& title, const std::wstring& name,
                          std::vector<std::wstring>* preset_name = nullptr) {
  return {"CreatePrinterWizard", title, wxID_OK, [=](wxDialog& dialog) {
            auto& wizard = dynamic_cast<CreatePrinterWizard&>(dialog);
            wxTextCtrl& text = *wizard.NamePage()->NameText();
            if (preset_name) preset_name->push_back(text.GetValue().ToStdWstring());
            if (!name.empty()) text.SetValue(name);
            for (int page = 0; page < 3; ++page) PressButton(wizard, wxID_FORWARD);
          }};
}

// The main window over the printers of the case.
class PrinterWindowTest : public SeamsTest {
 protected:
  ~PrinterWindowTest() override {
    if (controller_->GetFrame()) {
      wxCommandEvent exit(wxEVT_MENU, ids::kMenuExit);
      controller_->GetFrame()->GetEventHandler()->ProcessEvent(exit);
    }
    PumpEvents();
    controller_.reset();
  }
  void Make() { controller_ = std::make_unique<MainFrameController>(); }
  manager::QueuesListCtrl& List() { return *controller_->GetFrame()->PrinterList(); }
  Names Rows() {
    Names rows;
    for (long row = 0; row < List().GetItemCount(); ++row) rows.push_back(List().GetItemText(row).ToStdWstring());
    return rows;
  }
  std::wstring Selected() {
    const long row = List().GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return row < 0 ? L"" : List().GetItemText(row).ToStdWstring();
  }
  void Select(const std::wstring& name) {
    for (long row = 0; row < List().GetItemCount(); ++row) {
      const bool on = List().GetItemText(row) == name;
      List().SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
  }
  bool TestToolEnabled() { return controller_->GetFrame()->GetToolBar()->GetToolEnabled(ids::kToolTest); }
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    controller_->GetFrame()->GetEventHandler()->ProcessEvent(event);
  }
  void ListEvent(wxEventType type, int key = 0) {
    wxListEvent event(type, ids::kPrinterList);
    event.m_code = key;
    controller_->GetFrame()->GetEventHandler()->ProcessEvent(event);
  }

  std::unique_ptr<MainFrameController> controller_;
};

// Every dialog answered by the test.
class PrinterCommandsWindowTest : public PrinterWindowTest {
 protected:
  DialogHook hook_;
};

TEST_F(PrinterCommandsWindowTest, NewRunsTheWizardAndSelectsTheNewPrintersRow) {
  MakeVirtualPrinters({});
  Make();
  for (int id : {ids::kToolNew, ids::kMenuNewPrinter}) {
    const std::wstring name = id == ids::kToolNew ? L"Desk" : L"Counter";
    hook_.Answer(FinishWizard(L"Create New Virtual Printer", name));
    Command(id);
    EXPECT_EQ(Selected(), name);
    EXPECT_TRUE(PumpEventsUntil([&] { return TestToolEnabled(); }));
    EXPECT_TRUE(controller_->GetFrame()->IsEnabled());
  }
  EXPECT_EQ(hook_.Unused(), 0u);
  EXPECT_EQ(seams_.prompts.MessageTexts(), Names{});
  EXPECT_EQ(Rows(), (Names{L"Counter", L"Desk"}));
  EXPECT_EQ(LoadedSettings().ports().ports().size(), 2u);
}

TEST_F(PrinterCommandsWindowTest, EditTestAndDeleteActOnTheSelectedRow) {
  MakeVirtualPrinters({L"Desk", L"Other"});
  Make();

  // Nothing selected: nothing happens.
  for (int id : {ids::kToolEdit, ids::kMenuEditPrinter, ids::kToolDelete, ids::kMenuDeletePrinter,
                 ids::kToolTest}) {
    Command(id);
  }
  ListEvent(wxEVT_LIST_KEY_DOWN, WXK_DELETE);
  EXPECT_TRUE(hook_.Shown().empty());
  EXPECT_TRUE(seams_.prompts.messages.empty());

  // A double-click edits the row: the wizard comes preset, the rename shows.
  Select(L"Other");
  Names preset;
  hook_.Answer(FinishWizard(L"Edit Virtual Printer", L"Renamed", &preset));
  ListEvent(wxEVT_LIST_ITEM_ACTIVATED);
  EXPECT_EQ(preset, Names{L"Other"});
  EXPECT_EQ(Rows(), (Names{L"Desk", L"Renamed"}));
  EXPECT_EQ(Selected(), L"Renamed");
  EXPECT_EQ(GetPrinterNames(true), (Names{L"Desk", L"Renamed"}));

  // Test Print offers the selected printer.
  std::wstring offered;
  hook_.Answer({"TestPrintDlg", L"Test Print", wxID_CANCEL, [&](wxDialog& dialog) {
                  offered = dynamic_cast<wxChoice*>(dialog.FindWindow(10042))->GetStringSelection();
                }});
  Command(ids::kToolTest);
  EXPECT_EQ(offered, L"Renamed");

  // The Delete key asks first; No keeps it, Yes (from the popup) removes it.
  seams_.prompts.QueueAnswer(manager::Answer::kNo);
  ListEvent(wxEVT_LIST_KEY_DOWN, WXK_DELETE);
  EXPECT_EQ(Rows(), (Names{L"Desk", L"Renamed"}));
  seams_.prompts.QueueAnswer(manager::Answer::kYes);
  Command(ids::kPopupDeletePrinter);
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (Names(2, L"Are you sure you want to remove the printer \"Renamed\" and all its actions?")));
  EXPECT_EQ(Rows(), Names{L"Desk"});
  EXPECT_EQ(GetPrinterNames(true), Names{L"Desk"});
  EXPECT_TRUE(PumpEventsUntil([&] { return !TestToolEnabled(); }));
  EXPECT_EQ(hook_.Unused(), 0u);
}

// A longer name must show whole: the row is laid out again for it, not
// merely given the new text.
TEST_F(PrinterCommandsWindowTest, ARenamedPrintersRowShowsItsWholeNewNameAndIsSelected) {
  MakeVirtualPrinters({L"Desk", L"Invoices"});
  Make();
  controller_->GetFrame()->Show();
  Select(L"Invoices");
  hook_.Answer(FinishWizard(L"Edit Virtual Printer", L"Invoices Renamed"));
  Command(ids::kToolEdit);
  ASSERT_EQ(Rows(), (Names{L"Desk", L"Invoices Renamed"}));
  EXPECT_EQ(Selected(), L"Invoices Renamed");
  EXPECT_TRUE(PumpEventsUntil([&] { return TestToolEnabled(); }));
  wxRect label;
  ASSERT_TRUE(List().GetItemRect(1, label, wxLIST_RECT_LABEL));
  EXPECT_GE(label.width, List().GetTextExtent("Invoices Renamed").x);
}

// The question of Delete, on the real message box, left with Escape or its
// close box: the printer stays, with its pipe port in the spooler and its
// Port and actions in the configuration file, which is not written.
TEST_F(PrinterWindowTest, EscapeAtDeletePrinterKeepsThePrinter) {
  MakeVirtualPrinters({L"Desk"});
  Make();
  controller_->GetFrame()->Show();
  const std::string config_path = platform::ToUtf8(Settings::GetConfigFilePath());
  const std::string config = ReadFileBytes(config_path);
  const manager::WxSeams real_boxes;
  for (const Dismissal how : {Dismissal::kEscape, Dismissal::kCloseRequest}) {
    Select(L"Desk");
    DialogDismisser person(how);
    Command(ids::kToolDelete);
    EXPECT_EQ(person.titles, Names{L"Delete Printer"});
    EXPECT_EQ(person.ignored, 0);
  }
  EXPECT_EQ(Rows(), Names{L"Desk"});
  EXPECT_EQ(GetPrinterNames(true), Names{L"Desk"});
  const Names ports = PortNames();
  EXPECT_NE(std::find(ports.begin(), ports.end(), std::wstring(kPipePortPrefix) + L"Desk"),
            ports.end());
  EXPECT_EQ(ReadFileBytes(config_path), config);
  const Settings settings = LoadedSettings();
  ASSERT_EQ(settings.ports().ports().size(), 1u);
  EXPECT_EQ(settings.ports().ports()[0]->actions().children().size(), 1u);
}

TEST_F(PrinterCommandsWindowTest, PropertiesAndPreferencesOpenForTheSelectedPrinter) {
  MakeVirtualPrinters({L"Desk"});
  FakePrinterUi printer_ui;
  ScopedPrinterUi scope(printer_ui);
  Make();
  Select(L"Desk");
  Command(ids::kPopupPrinterProperties);
  Command(ids::kPopupPrintingPreferences);
  ASSERT_EQ(printer_ui.calls.size(), 2u);
  const WindowHandle frame = static_cast<wxWindow*>(controller_->GetFrame());
  EXPECT_EQ(printer_ui.calls[0].owner, frame);
  EXPECT_EQ(printer_ui.calls[0].action, platform::printui::kPrintActionProperties);
  EXPECT_EQ(printer_ui.calls[0].printer, L"Desk");
  EXPECT_EQ(printer_ui.calls[1].action, platform::printui::kPrintActionDocumentDefaults);
  EXPECT_EQ(printer_ui.calls[1].printer, L"Desk");
}

}  // namespace
}  // namespace kttest
