#include "manager/main_frame_controller.h"

#include "common/exception.h"
#include "common/log.h"
#include "manager/ids.h"
#include "manager/seams.h"
#include "manager/splash.h"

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

}  // namespace

MainFrameController::MainFrameController() {
  frame_ = new ManagerFrame(nullptr, ids::kFrame, "Kestrune Manager", wxDefaultPosition,
                            wxSize(800, 600), wxDEFAULT_FRAME_STYLE & ~wxCLIP_CHILDREN);
  frame_->PushEventHandler(this);
  frame_->LogBox()->Bind(wxEVT_RIGHT_UP, &MainFrameController::OnLogRightClick, this);
  UpdateTestTool();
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

void MainFrameController::PopupOnFrame(wxMenu* menu) {
  const wxPoint where = frame_->ScreenToClient(wxGetMousePosition());
  frame_->PopupMenu(menu, where);
  delete menu;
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

// The printer commands (create-printer wizard, edit, delete, test print,
// printer properties and printing preferences) come with the printer
// transactions and dialogs built on this window.
void MainFrameController::OnToolNewClick(wxCommandEvent&) {}
void MainFrameController::OnToolEditClick(wxCommandEvent&) {}
void MainFrameController::OnToolDeleteClick(wxCommandEvent&) {}
void MainFrameController::OnToolTestPrintClick(wxCommandEvent&) {}
void MainFrameController::OnMenuPrinterPropertiesClick(wxCommandEvent&) {}
void MainFrameController::OnMenuPrintingPreferencesClick(wxCommandEvent&) {}

// ---- Configuration ----------------------------------------------------------

// Backup, restore, the purge of unused ports and the global action lists come
// with the configuration commands built on this window.
void MainFrameController::OnMenuBackupClick(wxCommandEvent&) {}
void MainFrameController::OnMenuRestoreClick(wxCommandEvent&) {}
void MainFrameController::OnMenuPurgeUnusedPortsClick(wxCommandEvent&) {}
void MainFrameController::OnMenuBeforeActionsClick(wxCommandEvent&) {}
void MainFrameController::OnMenuAfterActionsClick(wxCommandEvent&) {}

// ---- The others ---------------------------------------------------------------

void MainFrameController::OnMenuOpenConfigFolderClick(wxCommandEvent&) {
  const std::wstring path = Log::FilePath();
  const std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return;  // the default relative name: no folder
  CurrentSeams().shell->OpenDocument(slash == 0 ? L"/" : path.substr(0, slash));
}

// Raw printing comes with the raw print dialog.
void MainFrameController::OnMenuRawPrintClick(wxCommandEvent&) {}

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
  if (LogHtmlListBox* box = LogBox()) CurrentSeams().clipboard->SetText(box->GetAllText());
}

// Saving the log file under another name comes with the log commands'
// file handling.
void MainFrameController::OnMenuSaveLogClick(wxCommandEvent&) {}

void MainFrameController::OnMenuClearLogClick(wxCommandEvent&) {
  if (LogHtmlListBox* box = LogBox()) box->Clear();
}

}  // namespace manager
