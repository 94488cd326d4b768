// command_screenshots FOLDER: writes a PNG of the driver resolution dialog
// (resolution.png), of the Raw Print dialog (raw_print.png), of the printing
// preferences of "Invoices to PDF" (preferences.png), of Restore's progress
// dialog (progress.png), of a printer command's progress dialog in its pause
// after "Complete" (progress_complete.png), of two message boxes, one
// captioned "Message" and one narrower than its caption (box_message.png,
// box_script_editor.png), each as a person would see it, and of the main
// window with seven printers for the commands to act on, one of them with a
// name of two lines and selected, in its own width and narrowed so that the
// printers wrap to a second row, and with the printer pane dragged small
// (main_window_printers.png, main_window_printers_narrow.png,
// main_window_small_pane.png), and with the sash dragged to the top and
// back (main_window_pane_top.png, main_window_pane_back.png), of the help
// window beside a dialog that asked for it and over a window that leaves it
// too little room (help_beside_dialog.png, help_over_window.png), and of
// the Purge question over two unused ports (purge_question.png), into
// FOLDER for a person to look at. Run it under a private X server in a
// fresh state root (scripts/screenshots.sh); it adds the printers it lists.
#include <wx/app.h>
#include <wx/display.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/printers/printers.h"
#include "manager/commands/configuration_commands.h"
#include "manager/commands/driver_resolution_dialog.h"
#include "manager/commands/raw_print_dialog.h"
#include "manager/controls/new_action_dialog.h"
#include "manager/seams/system_seams.h"
#include "manager/seams/wx_seams.h"
#include "manager/transactions/printer_transactions.h"
#include "manager/window/ids.h"
#include "manager/window/manager_frame.h"
#include "platform/printui/printui.h"
#include "platform/spooler/spooler.h"
#include "tests/manager/support/no_window.h"
#include "tests/manager/support/screenshot_program.h"

namespace {

namespace sp = platform::spooler;

void AddPrinter(const std::wstring& name, const std::wstring& port) {
  (void)sp::AddPortEx(port, sp::kLocalPortMonitor);
  sp::PrinterInfo2 info;
  info.printer_name = name;
  info.port_name = port;
  info.driver_name = L"Generic Raw Passthrough";
  info.print_processor = sp::kPrintProcessor;
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle handle = nullptr;
  if (sp::AddPrinter(info, &handle) == 0) sp::ClosePrinter(handle);
}

// Photographs each dialog as it opens.
void PhotographDialog(wxDialog& dialog, const std::string& folder) {
  if (dynamic_cast<RawPrintDialog*>(&dialog) != nullptr) {
    kttest::Photograph(dialog, folder + "/raw_print.png");
  } else if (auto* resolution = dynamic_cast<DriverResolutionDialog*>(&dialog)) {
    resolution->UseForAll()->SetValue(true);
    kttest::Photograph(dialog, folder + "/resolution.png");
  } else if (dialog.GetTitle().EndsWith(" Printing Preferences")) {
    kttest::Photograph(dialog, folder + "/preferences.png");
  }
}

// The next message box the wx seams show is photographed from its own loop
// once it is up, then answered with `answer`.
void PhotographNextBox(const std::string& file, int answer) {
  wxTheApp->CallAfter([file, answer] {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxDialog*>(window);
      if (box == nullptr || !box->IsModal()) continue;
      kttest::Photograph(*box, file);
      box->EndModal(answer);
    }
  });
}

void PhotographBox(const manager::MessageBoxRequest& request, const std::string& file) {
  const manager::WxSeams seams;
  PhotographNextBox(file, wxID_OK);
  manager::CurrentSeams().prompts->ShowMessage(request);
}

// The Purge command over two pipe ports that no printer uses: its question,
// answered No.
void PhotographPurgeQuestion(const std::string& folder) {
  const manager::WxSeams seams;
  for (const wchar_t* name : {L"Old Scanner", L"Retired Plotter"}) {
    (void)sp::AddPortEx(std::wstring(kPipePortPrefix) + name, sp::kLocalPortMonitor);
  }
  kttest::NoWindow window;
  manager::ConfigurationCommands commands(window, {}, {});
  PhotographNextBox(folder + "/purge_question.png", wxID_NO);
  commands.PurgeUnusedPorts();
}

// The shown top-level window of that title.
wxWindow* Shown(const wxString& title) {
  for (wxWindow* window : wxTopLevelWindows) {
    if (window->IsShown() && window->GetLabel() == title) return window;
  }
  return nullptr;
}

// The progress dialog as the restore shows it while it makes a printer.
void PhotographProgress(const std::string& folder) {
  const manager::WxSeams seams;
  std::unique_ptr<manager::IProgress> progress = manager::CurrentSeams().progress->Open(
      L"Restoring printers - Progress", L"Querying printers", 100, nullptr);
  progress->Update(10);
  progress->Update(50, L"Restoring printer Accounts Payable");
  if (wxWindow* dialog = Shown("Restoring printers - Progress")) {
    kttest::Photograph(*dialog, folder + "/progress.png");
  }
}

// Drags the splitter's sash to `y` with the display's pointer, as a hand
// does: in steps.
void DragSash(wxSplitterWindow& splitter, int y) {
  wxUIActionSimulator hand;
  const int middle = splitter.GetClientSize().x / 2;
  const wxPoint from = splitter.ClientToScreen(
      wxPoint(middle, splitter.GetSashPosition() + splitter.GetSashSize() / 2));
  const wxPoint to = splitter.ClientToScreen(wxPoint(middle, y));
  hand.MouseMove(from);
  hand.MouseDown();
  for (int step = 1; step <= 10; ++step) {
    hand.MouseMove(from + (to - from) * step / 10);
    wxTheApp->Yield(true);
  }
  hand.MouseUp();
  kttest::PumpForPicture();
}

// The main window's form over seven virtual printers, one of them with a
// name of two lines, selected: 800 pixels wide with the printer pane as it
// starts, then narrowed with the pane made taller, so the icons wrap, and
// last with the pane dragged down to 30 pixels.
void PhotographMainWindow(const std::string& folder) {
  for (const wchar_t* name : {L"Accounts Payable", L"Accounts Receivable Statements",
                              L"Front Desk", L"Invoices to PDF", L"Payroll Cheques",
                              L"Shipping Notes", L"Warehouse Labels"}) {
    AddPrinter(name, std::wstring(kPipePortPrefix) + name);
  }
  auto* frame = new manager::ManagerFrame(nullptr, manager::ids::kFrame, "Kestrune Manager",
                                          wxDefaultPosition, wxSize(800, 600),
                                          wxDEFAULT_FRAME_STYLE);
  manager::QueuesListCtrl& list = *frame->PrinterList();
  for (long row = 0; row < list.GetItemCount(); ++row) {
    if (list.GetItemText(row) == "Accounts Receivable Statements") {
      list.SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
  }
  list.SetFocus();
  kttest::Photograph(*frame, folder + "/main_window_printers.png");
  auto* splitter = static_cast<wxSplitterWindow*>(frame->FindWindow(manager::ids::kSplitter));
  frame->SetSize(520, 600);
  splitter->SetSashPosition(160);
  kttest::Photograph(*frame, folder + "/main_window_printers_narrow.png");
  splitter->SetSashPosition(30);
  kttest::Photograph(*frame, folder + "/main_window_small_pane.png");
  DragSash(*splitter, 1);
  kttest::Photograph(*frame, folder + "/main_window_pane_top.png");
  DragSash(*splitter, 160);
  kttest::Photograph(*frame, folder + "/main_window_pane_back.png");
  frame->Destroy();
}

// The progress dialog during the one-second pause after "Complete", which
// the command spends on the GUI thread: the picture is taken from outside
// while the pause lasts, so it shows what the dialog painted before it.
void PhotographFinishedProgress(const std::string& folder) {
  const manager::WxSeams seams;
  const wxString title = L"Create Virtual Printer - Progress";
  std::unique_ptr<manager::IProgress> progress =
      manager::CurrentSeams().progress->Open(title.ToStdWstring(), L"Creating port", 100, nullptr);
  progress->Update(10);
  wxWindow* dialog = Shown(title);
  if (dialog == nullptr) return;
  const wxRect place = dialog->GetScreenRect();
  const std::string file = folder + "/progress_complete.png";
  std::thread camera([place, file] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kttest::CaptureScreen(place, file);
  });
  FinishProgress(*progress, L"Complete");
  camera.join();
}

// The help window as a person meets it: shown for the main window beside
// it, then asked for by the New Action dialog standing over it, beside
// which it moves (help_beside_dialog.png); then for a main window that
// leaves too little room beside it for a page, over whose left part it
// stands (help_over_window.png). The whole screen each time.
void PhotographHelp(const std::string& folder) {
  const manager::WxSeams seams;
  const wxRect screen = wxDisplay(0u).GetGeometry();
  auto* frame = new manager::ManagerFrame(nullptr, manager::ids::kFrame, "Kestrune Manager",
                                          wxDefaultPosition, wxSize(420, 320),
                                          wxDEFAULT_FRAME_STYLE);
  frame->Show();
  kttest::PumpForPicture();
  frame->Move(0, 0);
  manager::CurrentSeams().shell->ShowHelp(10, frame);
  kttest::PumpForPicture();
  {
    NewActionDialogController chooser(frame);
    chooser.Form().Show();
    kttest::PumpForPicture();
    chooser.Form().Move(500, 120);
    kttest::PumpForPicture();
    manager::CurrentSeams().shell->ShowHelp(
        NewActionDialog::kHelpTopic, chooser.Form().FindWindow(NewActionDialog::ID_HELP));
    kttest::PumpForPicture();
    kttest::CaptureScreen(screen, folder + "/help_beside_dialog.png");
    chooser.Form().Hide();
  }
  frame->SetSize(0, 0, screen.width - 370, 500);
  kttest::PumpForPicture();
  manager::CurrentSeams().shell->ShowHelp(10, frame);
  kttest::PumpForPicture();
  kttest::CaptureScreen(screen, folder + "/help_over_window.png");
  for (wxWindow* window : wxTopLevelWindows) {
    if (window != frame) window->Close();
  }
  frame->Destroy();
  kttest::PumpForPicture();
}

}  // namespace

int main(int argc, char** argv) {
  return kttest::RunScreenshotProgram(argc, argv, "command_screenshots", [](const std::string& folder) {
    AddPrinter(L"Accounts Payable", std::wstring(kPipePortPrefix) + L"Accounts Payable");
    AddPrinter(L"Warehouse Labels", std::wstring(kPipePortPrefix) + L"Warehouse Labels");
    AddPrinter(L"Office Laser", L"/dev/null");
    {
      kttest::DialogCamera camera([&](wxDialog& dialog) { PhotographDialog(dialog, folder); });
      manager::ResolveDriverInDialog(nullptr, L"Invoices to PDF", L"HP Color LaserJet 4700 PS");
      // As the second use shows it: the last printer and file.
      std::wstring printer = L"Warehouse Labels";
      std::wstring path = L"/home/clerk/labels/pallet-7.zpl";
      RunRawPrint(nullptr, printer, path);
      PhotographProgress(folder);
      PhotographMainWindow(folder);
      manager::SystemPrinterUi().InvokePrinterCommand(
          nullptr, platform::printui::kPrintActionDocumentDefaults, L"Invoices to PDF");
    }
    PhotographFinishedProgress(folder);
    PhotographHelp(folder);
    PhotographPurgeQuestion(folder);
    PhotographBox({L"Please select a printer.", L"Message", manager::Buttons::kOk,
                   manager::Icon::kNone},
                  folder + "/box_message.png");
    PhotographBox({L"Syntax error", L"Kestrune Script Editor", manager::Buttons::kOk,
                   manager::Icon::kWarning},
                  folder + "/box_script_editor.png");
  });
}
