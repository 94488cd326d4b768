// The main window under a private X server: its menus, toolbar, popups, ids
// and labels; the printer list; the Test tool; the live log view; closing.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <chrono>
#include <fstream>

#include "common/exception.h"
#include "common/log.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "manager/app/startup.h"
#include "manager/app/startup_checks.h"
#include "manager/commands/driver_resolution_dialog.h"
#include "manager/commands/raw_print_dialog.h"
#include "manager/window/ids.h"
#include "manager/window/main_frame_controller.h"
#include "platform/text.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"
#include "tests/manager/support/log_server.h"
#include "tests/spooler/spooler_helpers.h"

namespace {

using manager::MainFrameController;
namespace ids = manager::ids;

const std::wstring kPipe = L"\\\\.\\pipe\\com.kestrune.port\\";

// A row of a menu as the person sees it: separators as "-".
struct Item {
  int id;
  std::string label;
  std::string help;
};

Item Separator() { return {0, "-", ""}; }

std::vector<Item> Items(const wxMenu& menu) {
  std::vector<Item> items;
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSeparator()) {
      items.push_back(Separator());
      continue;
    }
    items.push_back({item->GetId(), item->GetItemLabel().ToStdString(), item->GetHelp().ToStdString()});
    if (item->IsSubMenu()) {
      for (const Item& sub : Items(*item->GetSubMenu())) items.push_back({sub.id, "  " + sub.label, sub.help});
    }
  }
  return items;
}

void ExpectItems(const std::vector<Item>& got, const std::vector<Item>& want, const char* where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << where << " row " << i;
    EXPECT_EQ(got[i].label, want[i].label) << where << " row " << i;
    EXPECT_EQ(got[i].help, want[i].help) << where << " row " << i;
  }
}

class MainWindowTest : public kttest::SeamsTest {
 protected:
  ~MainWindowTest() override {
    if (controller_) {
      if (controller_->GetFrame()) {
        wxCommandEvent exit(wxEVT_MENU, ids::kMenuExit);
        controller_->GetFrame()->GetEventHandler()->ProcessEvent(exit);
      }
      kttest::PumpEvents();
      delete controller_;
    }
  }
  MainFrameController& Make() {
    controller_ = new MainFrameController;
    return *controller_;
  }
  manager::LogHtmlListBox& LogBox() { return *controller_->GetFrame()->LogBox(); }
  // Waits until the view's last row is `text`.
  bool WaitForLastLine(const std::wstring& text) {
    return kttest::PumpEventsUntil([&] {
      const auto& lines = LogBox().Lines();
      return lines.Count() > 0 && lines.Text(lines.Count() - 1) == text;
    });
  }
  // A shown window whose reader has connected to the server.
  MainFrameController& ShowConnected(kttest::LogServer& server) {
    Make().Show();
    EXPECT_TRUE(server.Accept());
    EXPECT_TRUE(WaitForLastLine(L"Connected to Kestrune service"));
    return *controller_;
  }
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    controller_->GetFrame()->GetEventHandler()->ProcessEvent(event);
  }

  MainFrameController* controller_ = nullptr;
};

TEST_F(MainWindowTest, MenusToolbarPopupsAndWindowsAreAsSpecified) {
  MainFrameController& controller = Make();
  manager::ManagerFrame& frame = *controller.GetFrame();
  EXPECT_EQ(frame.GetId(), ids::kFrame);
  EXPECT_EQ(frame.GetTitle(), "Kestrune Manager");
  EXPECT_EQ(frame.GetName(), "frame");
  EXPECT_EQ(frame.GetSize(), wxSize(800, 600));
  EXPECT_TRUE(frame.GetIcon().IsOk());

  wxMenuBar& bar = *frame.GetMenuBar();
  ASSERT_EQ(bar.GetMenuCount(), 4u);
  const char* titles[] = {"&File", "&Printers", "&Tools", "&Help"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bar.GetMenuLabel(i), titles[i]);
  ExpectItems(Items(*bar.GetMenu(0)), {{10011, "&Exit", "Exit from Kestrune"}}, "File");
  ExpectItems(Items(*bar.GetMenu(1)),
              {{10010, "&New Printer", "Create a new virtual printer"},
               {10012, "&Edit Printer", "Edit the printer settings"},
               Separator(),
               {10013, "&Delete Printer", "Delete the selected printer"}},
              "Printers");
  ExpectItems(
      Items(*bar.GetMenu(2)),
      {{10030, "Open &Config Folder", ""},
       {10022, "Raw &Print", "Print a raw print file (PCL, PS or PRN)"},
       {10103, "&Purge Unused Ports",
        "Delete orphaned printer ports that don't have a printer assigned to them"},
       Separator(),
       {10088, "&Backup", "Backup Kestrune Configuration"},
       {10089, "&Restore", "Restore Kestrune Configuration"},
       Separator(),
       {10101, "Global &Actions", ""},
       {10100, "  &Before Actions", "Set actions to run for all printers before individual actions."},
       {10102, "  &After Actions", "Set actions to run for all printers after individual actions."}},
      "Tools");
  ExpectItems(Items(*bar.GetMenu(3)),
              {{10025, "Help &Contents", "Open the help"},
               Separator(),
               {10026, "&Goto Kestrune Web Site", "www.hollinby.com"},
               Separator(),
               {10027, "&About Kestrune", "About"}},
              "Help");

  std::unique_ptr<wxMenu> printer_popup = manager::ManagerFrame::CreatePrinterPopup();
  ExpectItems(Items(*printer_popup),
              {{10000, "Edit printer", ""},
               {10001, "Delete Printer", ""},
               {10040, "Test Print", ""},
               {10104, "Printer properties", ""},
               {10105, "Printing preferences", ""}},
              "printer popup");
  std::unique_ptr<wxMenu> log_popup = manager::ManagerFrame::CreateLogPopup();
  ExpectItems(Items(*log_popup),
              {{10095, "Copy log to clipboard", "Copy the contents of the log window to the clipboard"},
               {10096, "Save log to file", "Save the log to file including historical information"},
               {10094, "Clear log window", "Clear the log window"}},
              "log popup");

  wxToolBar& toolbar = *frame.GetToolBar();
  EXPECT_EQ(toolbar.GetId(), ids::kToolBar);
  EXPECT_EQ(toolbar.GetName(), "toolbar");
  EXPECT_TRUE(toolbar.HasFlag(wxTB_TEXT));
  struct Tool {
    int id;
    std::string label;
    std::string help;
  };
  const Tool tools[] = {{10016, "New", "Create a new virtual printer"},
                        {10019, "Edit", "Edit the printer settings"},
                        {10032, "Delete", "Delete the selected printer"},
                        {wxID_SEPARATOR, "", ""},
                        {10039, "Test", "Send a test print to the printer"}};
  ASSERT_EQ(toolbar.GetToolsCount(), std::size(tools));
  for (std::size_t i = 0; i < std::size(tools); ++i) {
    const wxToolBarToolBase* tool = toolbar.GetToolByPos(static_cast<int>(i));
    if (tools[i].id == wxID_SEPARATOR) {
      EXPECT_TRUE(tool->IsSeparator());
      continue;
    }
    EXPECT_EQ(tool->GetId(), tools[i].id);
    EXPECT_EQ(tool->GetLabel(), tools[i].label);
    EXPECT_EQ(tool->GetShortHelp(), tools[i].help);
    EXPECT_EQ(tool->GetLongHelp(), tools[i].help);
    EXPECT_EQ(tool->GetNormalBitmap().GetSize(), wxSize(32, 32));
    EXPECT_FALSE(tool->CanBeToggled());
  }
  EXPECT_TRUE(toolbar.FindById(10039)->GetDisabledBitmap().IsOk());

  struct Child {
    int id;
    const char* name;
  };
  for (const Child& child : {Child{10018, "listctrl"}, Child{10093, "htmlListBox"},
                             Child{10092, "splitter"}, Child{10014, "statusBar"}}) {
    wxWindow* window = frame.FindWindow(child.id);
    ASSERT_NE(window, nullptr) << child.id;
    EXPECT_EQ(window->GetName(), child.name) << child.id;
  }
  EXPECT_EQ(frame.GetStatusBar()->GetFieldsCount(), 2);
}

TEST_F(MainWindowTest, PrinterListShowsThePipePrintersInCodeUnitOrder) {
  kttest::AddPrinterOn(L"alpha", kPipe + L"alpha");
  kttest::AddPrinterOn(L"Zeta", kPipe + L"Zeta");
  kttest::AddPrinterOn(L"Paper", L"LPT1:");
  MainFrameController& controller = Make();
  manager::QueuesListCtrl& list = *controller.GetFrame()->PrinterList();
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(0), "Zeta");
  EXPECT_EQ(list.GetItemText(1), "alpha");
  EXPECT_EQ(list.GetSelectedItemCount(), 0);
  EXPECT_TRUE(seams_.prompts.messages.empty());
}

// The printer pane starts 75 pixels high once the window is laid out, and
// the person can drag the sash up to the top (minimum pane size 0; a
// position of 0 would be the splitter's default, so 1 stands for the top).
TEST_F(MainWindowTest, TheSashStartsAt75AndThePrinterPaneCanBeMadeSmall) {
  kttest::AddPrinterOn(L"P1", kPipe + L"P1");
  MainFrameController& controller = Make();
  manager::ManagerFrame& frame = *controller.GetFrame();
  auto* splitter = dynamic_cast<wxSplitterWindow*>(frame.FindWindow(ids::kSplitter));
  ASSERT_NE(splitter, nullptr);
  frame.Show();
  ASSERT_TRUE(kttest::PumpEventsUntil([&] { return splitter->GetClientSize().y > 300; }));
  kttest::PumpEvents();
  EXPECT_EQ(splitter->GetSashPosition(), 75);
  EXPECT_EQ(splitter->GetMinimumPaneSize(), 0);
  for (int position : {20, 1, 75}) {
    splitter->SetSashPosition(position);
    EXPECT_EQ(splitter->GetSashPosition(), position);
  }
}

TEST_F(MainWindowTest, ThePrintersRunAlongTheTopOfTheirPane) {
  for (const wchar_t* name : {L"Accounts Payable", L"Front Desk", L"Invoices to PDF",
                              L"Payroll Cheques", L"Shipping Notes", L"Warehouse Labels"}) {
    kttest::AddPrinterOn(name, kPipe + name);
  }
  MainFrameController& controller = Make();
  controller.GetFrame()->Show();
  manager::QueuesListCtrl& list = *controller.GetFrame()->PrinterList();
  ASSERT_TRUE(kttest::PumpEventsUntil([&] { return list.GetClientSize().x > 700; }));
  ASSERT_EQ(list.GetItemCount(), 6);
  wxRect first;
  ASSERT_TRUE(list.GetItemRect(0, first));
  for (long row = 1; row < 6; ++row) {
    wxRect cell;
    ASSERT_TRUE(list.GetItemRect(row, cell));
    EXPECT_EQ(cell.y, first.y) << row;
    EXPECT_GT(cell.x, first.x) << row;
  }
}

TEST_F(MainWindowTest, TheTestToolFollowsTheSelection) {
  kttest::AddPrinterOn(L"P1", kPipe + L"P1");
  MainFrameController& controller = Make();
  controller.GetFrame()->Show();
  wxToolBar& toolbar = *controller.GetFrame()->GetToolBar();
  manager::QueuesListCtrl& list = *controller.GetFrame()->PrinterList();
  EXPECT_FALSE(toolbar.GetToolEnabled(ids::kToolTest));

  list.SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return toolbar.GetToolEnabled(ids::kToolTest); }));
  list.SetItemState(0, 0, wxLIST_STATE_SELECTED);
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !toolbar.GetToolEnabled(ids::kToolTest); }));
}

TEST_F(MainWindowTest, ShowsTheLiveLogAndExitEndsTheReaderPromptly) {
  kttest::LogServer server;
  MainFrameController& controller = ShowConnected(server);
  ASSERT_TRUE(server.Send(L"Writing to file:///tmp/out.prn"));
  ASSERT_TRUE(WaitForLastLine(L"Writing to file:///tmp/out.prn"));
  EXPECT_EQ(LogBox().GetSelection(), static_cast<int>(LogBox().GetItemCount() - 1));

  wxWeakRef<wxFrame> frame(controller.GetFrame());
  const auto start = std::chrono::steady_clock::now();
  Command(ids::kMenuExit);
  const auto took = std::chrono::steady_clock::now() - start;
  // The reader ended by itself, well before the bounded join would give up.
  EXPECT_LT(took, MainFrameController::kReaderJoinLimit);
  EXPECT_EQ(controller.GetFrame(), nullptr);
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !frame; }));

  // A line queued for the view after it is gone is dropped.
  auto* late = new wxCommandEvent(manager::LogMessageEvent, ids::kLogMessage);
  late->SetString("late line");
  wxQueueEvent(&controller, late);
  kttest::PumpEvents();
}

TEST_F(MainWindowTest, ClosingTheWindowStopsTheReaderToo) {
  kttest::LogServer server;
  MainFrameController& controller = ShowConnected(server);
  wxWeakRef<wxFrame> frame(controller.GetFrame());
  controller.GetFrame()->Close();
  EXPECT_EQ(controller.GetFrame(), nullptr);
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !frame; }));
}

TEST_F(MainWindowTest, LogLinksOpenOnlyExistingFilesAndFolders) {
  Make();
  const std::string existing = root_.File("out.prn");
  std::ofstream(existing) << "x";
  const std::wstring existing_w = platform::FromUtf8(existing);
  manager::LogHtmlListBox& box = LogBox();
  box.OnLinkClicked(0, wxHtmlLinkInfo(wxString(L"file://" + existing_w)));
  box.OnLinkClicked(0, wxHtmlLinkInfo(wxString(L"file://" + platform::FromUtf8(root_.Path()))));
  box.OnLinkClicked(0, wxHtmlLinkInfo(wxString(L"file://" + existing_w + L".missing")));
  box.OnLinkClicked(0, wxHtmlLinkInfo("https://example.org/"));
  EXPECT_EQ(seams_.shell.documents,
            (std::vector<std::wstring>{existing_w, platform::FromUtf8(root_.Path())}));
  EXPECT_TRUE(seams_.shell.urls.empty());
}

TEST_F(MainWindowTest, CopyAndClearTheLogView) {
  Make();
  LogBox().AddLine(L"one");
  LogBox().AddLine(L"[Error]<two> & file:///out/a.prn");
  Command(ids::kPopupCopyLog);
  // The plain text: no colour or link markup, no escapes.
  EXPECT_EQ(seams_.clipboard.text, L"one\r\n[Error]<two> & file:///out/a.prn\r\n");
  Command(ids::kPopupClearLog);
  EXPECT_EQ(LogBox().GetItemCount(), 0u);
  LogBox().AddLine(L".");
  EXPECT_EQ(LogBox().GetItemCount(), 1u);

  // A clipboard that cannot be opened is reported, not thrown at wx.
  seams_.clipboard.fail_with = L"Clipboard busy";
  Command(ids::kPopupCopyLog);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(seams_.prompts.messages[0].text, L"Clipboard busy");
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune");
  EXPECT_EQ(seams_.prompts.messages[0].icon, manager::Icon::kError);
}

TEST_F(MainWindowTest, SaveLogReplacesTheChosenFileAndSaysSo) {
  Make();
  Log::Instance(true).Write(L"a line of the log file");
  const std::string target = root_.File("saved.txt");
  kttest::WriteFileBytes(target, "an older, much longer file that must not show through");
  seams_.prompts.QueueFile(platform::FromUtf8(target));
  Command(ids::kPopupSaveLog);
  ASSERT_EQ(seams_.prompts.file_requests.size(), 1u);
  const manager::FileRequest& request = seams_.prompts.file_requests[0];
  EXPECT_EQ(request.mode, manager::FileRequest::Mode::kSave);
  EXPECT_EQ(request.title, L"Save log file");
  EXPECT_EQ(request.wildcard, L"*.txt");
  EXPECT_TRUE(request.overwrite_prompt);
  EXPECT_EQ(kttest::ReadFileBytes(target), kttest::ReadFileBytes(platform::ToUtf8(Log::FilePath())));
  EXPECT_NE(kttest::ReadFileBytes(target).find("a line of the log file"), std::string::npos);
  ASSERT_GT(LogBox().GetItemCount(), 0u);
  EXPECT_EQ(LogBox().Lines().Text(LogBox().GetItemCount() - 1), L"Log file saved.");

  // Cancelled: nothing; a folder that is not there: the error in a box.
  const std::size_t rows = LogBox().GetItemCount();
  seams_.prompts.QueueFile(std::nullopt);
  Command(ids::kPopupSaveLog);
  seams_.prompts.QueueFile(platform::FromUtf8(root_.File("missing/saved.txt")));
  Command(ids::kPopupSaveLog);
  EXPECT_EQ(LogBox().GetItemCount(), rows);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_NE(seams_.prompts.messages[0].text.find(L"(mainframecontroller - 690)"), std::wstring::npos)
      << platform::ToUtf8(seams_.prompts.messages[0].text);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune");
}

TEST_F(MainWindowTest, RawPrintRemembersItsChoiceAndReportsAFailedPrint) {
  kttest::AddPrinterOn(L"Paper", platform::FromUtf8(root_.File("paper.out")));
  kttest::AddPrinterOn(L"Gone", platform::FromUtf8(root_.File("gone.out")));
  const std::string input = root_.File("input.bin");
  kttest::WriteFileBytes(input, "raw bytes");
  Make();
  kttest::DialogHook hook;
  hook.Answer({"RawPrintDialog", L"Raw Print", wxID_OK, [&](wxDialog& d) {
                 auto& dialog = static_cast<RawPrintDialog&>(d);
                 dialog.PrinterBox()->SetStringSelection("Gone");
                 dialog.PathText()->SetValue(input);
                 // The printer goes while the dialog is open: the print fails.
                 kttest::OpenedPrinter printer(L"Gone");
                 ASSERT_EQ(platform::spooler::DeletePrinter(printer.get()), 0u);
               }});
  Command(ids::kMenuRawPrint);
  ASSERT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_NE(seams_.prompts.messages[0].text.find(L"code:1801"), std::wstring::npos)
      << platform::ToUtf8(seams_.prompts.messages[0].text);
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Kestrune");

  // The next run opens with the last file and prints to another printer.
  hook.Answer({"RawPrintDialog", {}, wxID_OK, [&](wxDialog& d) {
                 auto& dialog = static_cast<RawPrintDialog&>(d);
                 EXPECT_EQ(dialog.PathText()->GetValue(), input);
                 dialog.PrinterBox()->SetStringSelection("Paper");
               }});
  Command(ids::kMenuRawPrint);
  hook.Answer({"RawPrintDialog", {}, wxID_CANCEL, [&](wxDialog& d) {
                 EXPECT_EQ(static_cast<RawPrintDialog&>(d).PrinterBox()->GetStringSelection(), "Paper");
               }});
  Command(ids::kMenuRawPrint);
  EXPECT_EQ(seams_.prompts.messages.size(), 1u);
  EXPECT_EQ(hook.Shown().size(), 3u);
}

// The Tools menu's Restore through the window: the driver resolution dialog,
// the question over a list with rows, and the restored rows.
TEST_F(MainWindowTest, RestoreResolvesDriversInItsDialogAndListsTheRestoredPrinters) {
  kttest::AddPrinterOn(L"Old", kPipe + L"Old");
  Settings backup;
  for (const wchar_t* name : {L"One", L"Two"}) {
    auto port = std::make_shared<Port>();
    port->SetName(name);
    port->SetDriverName(L"Not Installed");
    backup.ports().ports().push_back(port);
  }
  const std::wstring path = platform::FromUtf8(root_.File("saved.ktbackup"));
  backup.Save(path);
  MainFrameController& controller = Make();

  kttest::DialogHook hook;
  hook.Answer({"DriverResolutionDialog", {}, wxID_OK, [](wxDialog& d) {
                 auto& dialog = static_cast<DriverResolutionDialog&>(d);
                 dialog.Drivers()->SelectDriver(L"Generic PostScript");
                 dialog.UseForAll()->SetValue(true);
               }});
  seams_.prompts.QueueFile(path);
  seams_.prompts.QueueAnswer(manager::Answer::kOk);
  Command(ids::kMenuRestore);

  EXPECT_EQ(hook.Shown().size(), 1u);  // one dialog for both printers
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{manager::kRestoreQuestion});
  manager::QueuesListCtrl& list = *controller.GetFrame()->PrinterList();
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(0), "Two");
  EXPECT_EQ(list.GetItemText(1), "One");
  EXPECT_EQ(GetPrinterNames(true), (std::vector<std::wstring>{L"One", L"Two"}));
}

TEST(LogFolder, IsThePathBeforeTheLastSlash) {
  EXPECT_EQ(manager::LogFolder(L"/x/y/ktlog.txt"), L"/x/y");
  EXPECT_EQ(manager::LogFolder(L"/ktlog.txt"), L"/");
  EXPECT_EQ(manager::LogFolder(L"ktlog.txt"), std::nullopt);
}

TEST_F(MainWindowTest, OpenConfigFolderShowsTheLogsFolderOrReportsWhyNot) {
  Make();
  Command(ids::kMenuOpenConfigFolder);
  EXPECT_EQ(seams_.shell.documents, std::vector<std::wstring>{*manager::LogFolder(Log::FilePath())});
  seams_.shell.fail_with = L"No application opens folders";
  Command(ids::kMenuOpenConfigFolder);
  EXPECT_EQ(seams_.prompts.MessageTexts(), std::vector<std::wstring>{L"No application opens folders"});
}

TEST_F(MainWindowTest, WebAndHelpReportTheirFailuresAsTheirBoxesSay) {
  Log::SetWarningBox(&manager::LogWarningBox);
  Make();
  Command(ids::kMenuWeb);
  EXPECT_EQ(seams_.shell.urls, std::vector<std::wstring>{kProductWebAddress});
  Command(ids::kMenuHelp);
  ASSERT_EQ(seams_.shell.help.size(), 1u);
  EXPECT_EQ(seams_.shell.help[0].topic, 10);
  EXPECT_TRUE(seams_.prompts.messages.empty());

  seams_.shell.fail_with = L"no browser";
  Command(ids::kMenuWeb);
  seams_.shell.fail_with = L"Problem launching help file";
  Command(ids::kMenuHelp);
  ASSERT_EQ(seams_.prompts.messages.size(), 2u);
  EXPECT_EQ(seams_.prompts.messages[0].text, L"[Error]no browser");
  EXPECT_EQ(seams_.prompts.messages[0].caption, L"Error");
  EXPECT_EQ(seams_.prompts.messages[1].text, L"Problem launching help file");
  EXPECT_EQ(seams_.prompts.messages[1].caption, L"Message");
}

TEST_F(MainWindowTest, AnErrorLeavingAHandlerIsReportedAndTheProgramGoesOn) {
  Log::SetWarningBox(&manager::LogWarningBox);
  manager::ReportingErrors([] { throw Exception(L"boom"); });
  manager::ReportingErrors([] { throw 42; });
  EXPECT_EQ(seams_.prompts.MessageTexts(),
            (std::vector<std::wstring>{L"[Error]boom", L"[Error]Unknown exception"}));
  EXPECT_NE(kttest::ReadFileBytes(platform::ToUtf8(Log::FilePath())).find("[Error]boom"),
            std::string::npos);
}

}  // namespace
