#include "manager/window/main_frame_controller.h"

#include "common/exception.h"
#include "common/log.h"
#include "common/actions/actionlist.h"
#include "manager/commands/driver_resolution_dialog.h"
#include "manager/commands/raw_print_dialog.h"
#include "manager/commands/test_print_dialog.h"
#include "manager/controls/action_editor_table.h"
#include "manager/controls/edit_flags.h"
#include "manager/seams/seams.h"
#include "manager/window/frame_printer_list.h"
#include "manager/window/ids.h"
#include "manager/window/splash.h"
#include "manager/wizard/create_printer_wizard_controller.h"
#include "platform/file.h"
#include "platform/text.h"

namespace manager {

wxDEFINE_EVENT(LogMessageEvent, wxCommandEvent);

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrameController, wxEvtHandler)
  EVT_MENU(ids::kMenuExit, MainFrameController::OnMenuExitClick)
  EVT_MENU(ids::kMenuNewPrinter, MainFrameController::OnMenuNewPrinterClick)
  EVT_MENU(ids::kMenuEditPrinter, MainFrameController::OnMenuEditPrinterClick)
  EVT_MENU(ids::kMenuDeletePrinter, MainFrameController::OnMenuDeletePrinterClick)
  EVT_MENU(ids::kMenuOpenConfigFolder, MainFrameController::OnMenuOpenConfigFolderClick)
  EVT_MENU(ids::kMenuRawPrint, MainFrameController::OnMenuRawPrintClick)
  EVT_MENU(ids::kMenuHelp, MainFrameController::OnMenuHelpClick)
  EVT_MENU(ids::kMenuWeb, MainFrameController::OnMenuWebClick)
  EVT_MENU(ids::kMenuAbout, MainFrameController::OnMenuAboutClick)
  EVT_MENU(ids::kMenuBackup, MainFrameController::OnMenuBackupClick)
  EVT_MENU(ids::kMenuRestore, MainFrameController::OnMenuRestoreClick)
  EVT_LIST_ITEM_SELECTED(ids::kPrinterList, MainFrameController::OnListSelectionChanged)
  EVT_LIST_ITEM_DESELECTED(ids::kPrinterList, MainFrameController::OnListSelectionChanged)
  EVT_LIST_ITEM_ACTIVATED(ids::kPrinterList, MainFrameController::OnListItemActivated)
  EVT_LIST_KEY_DOWN(ids::kPrinterList, MainFrameController::OnListKeyDown)
  EVT_LIST_ITEM_RIGHT_CLICK(ids::kPrinterList, MainFrameController::OnListRightClick)
  EVT_MENU(ids::kToolNew, MainFrameController::OnToolNewClick)
  EVT_MENU(ids::kToolEdit, MainFrameController::OnToolEditClick)
  EVT_MENU(ids::kToolDelete, MainFrameController::OnToolDeleteClick)
  EVT_MENU(ids::kToolTest, MainFrameController::OnToolTestPrintClick)
  EVT_MENU(ids::kMenuPurgeUnusedPorts, MainFrameController::OnMenuPurgeUnusedPortsClick)
  EVT_MENU(ids::kMenuBeforeActions, MainFrameController::OnMenuBeforeActionsClick)
  EVT_MENU(ids::kMenuAfterActions, MainFrameController::OnMenuAfterActionsClick)
  EVT_MENU(ids::kPopupEditPrinter, MainFrameController::OnToolEditClick)
  EVT_MENU(ids::kPopupDeletePrinter, MainFrameController::OnToolDeleteClick)
  EVT_MENU(ids::kPopupTestPrint, MainFrameController::OnToolTestPrintClick)
  EVT_MENU(ids::kPopupPrinterProperties, MainFrameController::OnMenuPrinterPropertiesClick)
  EVT_MENU(ids::kPopupPrintingPreferences, MainFrameController::OnMenuPrintingPreferencesClick)
  EVT_COMMAND(ids::kLogMessage, LogMessageEvent, MainFrameController::OnLogMessage)
  EVT_MENU(ids::kPopupCopyLog, MainFrameController::OnMenuCopyLogClick)
  EVT_MENU(ids::kPopupClearLog, MainFrameController::OnMenuClearLogClick)
  EVT_MENU(ids::kPopupSaveLog, MainFrameController::OnMenuSaveLogClick)
  EVT_CLOSE(MainFrameController::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

constexpr int kHelpTopic = 10;
// The Delete key's code in list key events.
constexpr int kDeleteKey = 127;

constexpr const wchar_t* kFile = L"mainframecontroller";
constexpr unsigned kLineSaveLog = 690;
constexpr unsigned kLineRawPrint = 712;

// The HRESULT facility of Windows errors: 0x8007xxxx carries error xxxx.
constexpr long kWin32Facility = 0x80070000L;

// A failed raw print in words: the Windows error it carries, else the
// routine's own code (the file could not be read or written whole).
std::wstring RawPrintFailure(long result, const std::wstring& path, const std::wstring& printer) {
  const unsigned long code = static_cast<unsigned long>(result);
  if ((code & 0xFFFF0000UL) == static_cast<unsigned long>(kWin32Facility)) {
    return Exception(static_cast<std::uint32_t>(code & 0xFFFF), kLineRawPrint, kFile).Message();
  }
  wchar_t hex[16];
  std::swprintf(hex, 16, L"0x%08lX", code);
  return L"Unable to print " + path + L" to " + printer + L" (" + hex + L")";
}

}  // namespace

MainFrameController::MainFrameController() {
  frame_ = new ManagerFrame(nullptr, ids::kFrame, "Kestrune Manager", wxDefaultPosition,
                            wxSize(800, 600), wxDEFAULT_FRAME_STYLE & ~wxCLIP_CHILDREN);
  frame_->PushEventHandler(this);
  frame_->LogBox()->Bind(wxEVT_RIGHT_UP, &MainFrameController::OnLogRightClick, this);
  UpdateTestTool();
  printer_list_ = std::make_unique<FramePrinterListView>([this] { return frame_; },
                                                         [this] { UpdateTestTool(); });
  printers_ = std::make_unique<PrinterCommands>(*printer_list_, WizardsFor(frame_), ChooseTestPrinter);
  configuration_ = std::make_unique<ConfigurationCommands>(
      *printer_list_,
      [this](const std::wstring& printer, const std::wstring& missing_driver) {
        return ResolveDriverInDialog(frame_, printer, missing_driver);
      },
      [this](ActionList& list) {
        // The global lists keep their names; their paths are checked.
        EditFlags flags;
        flags.FixedName = true;
        return EditAction(list, frame_, &flags);
      });
}

MainFrameController::~MainFrameController() {
  messenger_.Stop();
  if (frame_) {
    frame_->RemoveEventHandler(this);
    delete frame_;
  }
}

void MainFrameController::Show() {
  frame_->Show(true);
  messenger_.Start([this](const std::wstring& line) {
    auto* event = new wxCommandEvent(LogMessageEvent, ids::kLogMessage);
    event->SetString(line);
    wxQueueEvent(this, event);
  });
}

void MainFrameController::UpdateTestTool() {
  if (!frame_) return;
  frame_->ToolBar()->EnableTool(ids::kToolTest, frame_->PrinterList()->GetSelectedItemCount() > 0);
}

void MainFrameController::CloseFrame() {
  messenger_.Stop();
  messenger_.Join(kReaderJoinLimit);
  if (!frame_) return;
  ManagerFrame* frame = frame_;
  frame_ = nullptr;  // log lines still queued find no view and are dropped
  frame->RemoveEventHandler(this);
  frame->Close(false);
}

void MainFrameController::OnClose(wxCloseEvent&) { CloseFrame(); }

void MainFrameController::OnMenuExitClick(wxCommandEvent&) { CloseFrame(); }

void MainFrameController::OnListSelectionChanged(wxListEvent&) { UpdateTestTool(); }

void MainFrameController::PopupOnFrame(std::unique_ptr<wxMenu> menu) {
  const wxPoint where = frame_->ScreenToClient(wxGetMousePosition());
  frame_->PopupMenu(menu.get(), where);
}

void MainFrameController::OnListRightClick(wxListEvent&) {
  PopupOnFrame(ManagerFrame::CreatePrinterPopup());
}

void MainFrameController::OnLogRightClick(wxMouseEvent&) {
  PopupOnFrame(ManagerFrame::CreateLogPopup());
}

void MainFrameController::OnListKeyDown(wxListEvent& event) {
  if (event.GetKeyCode() == kDeleteKey) {
    wxCommandEvent command(wxEVT_MENU, ids::kToolDelete);
    OnToolDeleteClick(command);
  }
}

void MainFrameController::OnLogMessage(wxCommandEvent& event) {
  LogHtmlListBox* box = LogBox();
  if (!box) return;
  box->AddLine(event.GetString().ToStdWstring());
  if (box->GetItemCount() > 0) box->ScrollToRow(box->GetItemCount() - 1);
}

// ---- Printers ---------------------------------------------------------------

void MainFrameController::OnMenuNewPrinterClick(wxCommandEvent& event) { OnToolNewClick(event); }

void MainFrameController::OnMenuEditPrinterClick(wxCommandEvent& event) { OnToolEditClick(event); }

void MainFrameController::OnMenuDeletePrinterClick(wxCommandEvent& event) {
  OnToolDeleteClick(event);
}

void MainFrameController::OnListItemActivated(wxListEvent&) {
  wxCommandEvent command(wxEVT_MENU, ids::kMenuEditPrinter);
  OnMenuEditPrinterClick(command);
}

// Each command finds its printer by the selected row's text and reports its
// own failures (printer_commands.h).
void MainFrameController::OnToolNewClick(wxCommandEvent&) { printers_->New(); }
void MainFrameController::OnToolEditClick(wxCommandEvent&) { printers_->Edit(); }
void MainFrameController::OnToolDeleteClick(wxCommandEvent&) { printers_->Delete(); }
void MainFrameController::OnToolTestPrintClick(wxCommandEvent&) { printers_->TestPrint(); }
void MainFrameController::OnMenuPrinterPropertiesClick(wxCommandEvent&) { printers_->Properties(); }
void MainFrameController::OnMenuPrintingPreferencesClick(wxCommandEvent&) {
  printers_->Preferences();
}

// ---- Configuration ----------------------------------------------------------

void MainFrameController::OnMenuBackupClick(wxCommandEvent&) { configuration_->Backup(); }

void MainFrameController::OnMenuRestoreClick(wxCommandEvent&) {
  configuration_->Restore();
  UpdateTestTool();
}

void MainFrameController::OnMenuPurgeUnusedPortsClick(wxCommandEvent&) {
  configuration_->PurgeUnusedPorts();
}

void MainFrameController::OnMenuBeforeActionsClick(wxCommandEvent&) {
  configuration_->EditBeforeActions();
}

void MainFrameController::OnMenuAfterActionsClick(wxCommandEvent&) {
  configuration_->EditAfterActions();
}

// ---- The others ---------------------------------------------------------------

void MainFrameController::ShowError(const std::wstring& text) {
  CurrentSeams().prompts->ShowMessage({text, L"Kestrune", Buttons::kOk, Icon::kError,
                                       GetFrameHandle()});
}

// Open Config Folder, Raw Print, Copy Log and Clear Log have no report of
// their own. The application's last resort would write their failures into
// the service's log file; the box the configuration commands use tells the
// person without that.
void MainFrameController::Reporting(const wchar_t* handler, const std::function<void()>& command) {
  try {
    command();
  } catch (const Exception& e) {
    ShowError(e.Message());
  } catch (...) {
    ShowError(std::wstring(L"Unknown exception in ManagerFrame::") + handler);
  }
}

void MainFrameController::OnMenuOpenConfigFolderClick(wxCommandEvent&) {
  Reporting(L"OnMenuOpenConfigFolderClick", [] {
    if (std::optional<std::wstring> folder = LogFolder(Log::FilePath())) {
      CurrentSeams().shell->OpenDocument(*folder);
    }
  });
}

std::optional<std::wstring> LogFolder(const std::wstring& log_path) {
  const std::size_t slash = log_path.rfind(L'/');
  if (slash == std::wstring::npos) return std::nullopt;  // the default relative name
  return slash == 0 ? std::wstring(L"/") : log_path.substr(0, slash);
}

void MainFrameController::OnMenuRawPrintClick(wxCommandEvent&) {
  Reporting(L"OnMenuRawPrintClick", [this] {
    const std::optional<long> result = RunRawPrint(frame_, raw_print_printer_, raw_print_path_);
    if (result && *result != 0) {
      throw Exception(RawPrintFailure(*result, raw_print_path_, raw_print_printer_));
    }
  });
}

void MainFrameController::OnMenuHelpClick(wxCommandEvent&) {
  try {
    CurrentSeams().shell->ShowHelp(kHelpTopic, GetFrameHandle());
  } catch (const Exception& e) {
    CurrentSeams().prompts->ShowMessage({e.Message(), L"Message", Buttons::kOk, Icon::kNone});
  } catch (...) {
    CurrentSeams().prompts->ShowMessage({L"Unknown error in ManagerFrame::OnMenuHelpClick",
                                         L"Message", Buttons::kOk, Icon::kNone});
  }
}

void MainFrameController::OnMenuWebClick(wxCommandEvent&) {
  try {
    CurrentSeams().shell->OpenUrl(kProductWebAddress);
  } catch (const Exception& e) {
    Log::Instance(true).Error(e.Message(), true, GetFrameHandle());
  } catch (...) {
    Log::Instance(true).Error(L"Unknown exception in ManagerFrame::OnMenuWebClick", true,
                              GetFrameHandle());
  }
}

void MainFrameController::OnMenuAboutClick(wxCommandEvent&) {
  new SplashScreen2(frame_, false, std::make_shared<SplashBitmap>());
}

void MainFrameController::OnMenuCopyLogClick(wxCommandEvent&) {
  Reporting(L"OnMenuCopyLogClick", [this] {
    if (LogHtmlListBox* box = LogBox()) CurrentSeams().clipboard->SetText(box->GetAllText());
  });
}

void MainFrameController::OnMenuSaveLogClick(wxCommandEvent&) {
  try {
    FileRequest request;
    request.mode = FileRequest::Mode::kSave;
    request.title = L"Save log file";
    request.wildcard = L"*.txt";
    request.overwrite_prompt = true;
    request.owner = GetFrameHandle();
    const std::optional<std::wstring> target = CurrentSeams().prompts->ChooseFile(request);
    if (!target) return;
    const win::DWORD error = platform::CopyFileData(platform::ToUtf8(Log::FilePath()),
                                                    platform::ToUtf8(*target), true);
    if (error != win::ERROR_SUCCESS) throw Exception(error, kLineSaveLog, kFile);
    if (LogHtmlListBox* box = LogBox()) box->AddLine(L"Log file saved.");
  } catch (const Exception& e) {
    ShowError(e.Message());
  }
}

void MainFrameController::OnMenuClearLogClick(wxCommandEvent&) {
  Reporting(L"OnMenuClearLogClick", [this] {
    if (LogHtmlListBox* box = LogBox()) box->Clear();
  });
}

}  // namespace manager
