// MainFrameController: the behaviour of the main window. It creates the
// ManagerFrame, pushes itself onto the frame's event handlers (so it gets
// every menu, toolbar, list, log and close event first), and owns the live
// log's reader thread, whose lines reach it as LogMessageEvents queued from
// that thread.
//
// Closing the window and Exit both stop the reader and wait for it (bounded)
// before the frame goes. Log lines still queued then are dropped.
#pragma once

#include <wx/event.h>
#include <wx/listbase.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ktjob/ilog.h"
#include "manager/commands/configuration_commands.h"
#include "manager/commands/printer_commands.h"
#include "manager/window/frame_printer_list.h"
#include "manager/window/manager_frame.h"
#include "manager/window/pipe_control_messenger.h"

namespace manager {

// The folder of the log file, which Open Config Folder shows: the path up
// to its last slash; nothing for a bare file name (the default "ktlog.txt").
std::optional<std::wstring> LogFolder(const std::wstring& log_path);

// A line of the live log, queued by the reader thread; its id is
// ids::kLogMessage and its string the line.
wxDECLARE_EVENT(LogMessageEvent, wxCommandEvent);

class MainFrameController final : public wxEvtHandler {
 public:
  // Creates the frame (hidden) and takes its events; the Test tool starts
  // disabled.
  MainFrameController();
  // Deletes a frame that still exists (after popping itself off it).
  ~MainFrameController() override;

  ManagerFrame* GetFrame() const { return frame_; }
  // The frame as the owner of message boxes; null when it is gone.
  WindowHandle GetFrameHandle() const { return frame_; }

  // Shows the frame and starts reading the live log.
  void Show();
  // Enables the Test tool exactly while a printer is selected.
  void UpdateTestTool();

  // How long closing waits for the log reader.
  static constexpr std::chrono::seconds kReaderJoinLimit{2};

 private:
  // Stops and joins the reader, leaves the frame's handlers and closes it.
  void CloseFrame();
  void PopupOnFrame(std::unique_ptr<wxMenu> menu);
  // A box captioned "Kestrune" with the error icon over the frame.
  void ShowError(const std::wstring& text);
  // Runs a command, reporting what it throws with ShowError.
  void Reporting(const wchar_t* handler, const std::function<void()>& command);
  LogHtmlListBox* LogBox() const { return frame_ ? frame_->LogBox() : nullptr; }

  void OnClose(wxCloseEvent& event);
  void OnMenuExitClick(wxCommandEvent& event);
  void OnListSelectionChanged(wxListEvent& event);
  void OnListRightClick(wxListEvent& event);
  void OnLogRightClick(wxMouseEvent& event);
  void OnListKeyDown(wxListEvent& event);
  void OnLogMessage(wxCommandEvent& event);

  // Printers.
  void OnMenuNewPrinterClick(wxCommandEvent& event);
  void OnMenuEditPrinterClick(wxCommandEvent& event);
  void OnMenuDeletePrinterClick(wxCommandEvent& event);
  void OnListItemActivated(wxListEvent& event);
  void OnToolNewClick(wxCommandEvent& event);
  void OnToolEditClick(wxCommandEvent& event);
  void OnToolDeleteClick(wxCommandEvent& event);
  void OnToolTestPrintClick(wxCommandEvent& event);
  void OnMenuPrinterPropertiesClick(wxCommandEvent& event);
  void OnMenuPrintingPreferencesClick(wxCommandEvent& event);

  // Configuration.
  void OnMenuBackupClick(wxCommandEvent& event);
  void OnMenuRestoreClick(wxCommandEvent& event);
  void OnMenuPurgeUnusedPortsClick(wxCommandEvent& event);
  void OnMenuBeforeActionsClick(wxCommandEvent& event);
  void OnMenuAfterActionsClick(wxCommandEvent& event);

  // The others.
  void OnMenuOpenConfigFolderClick(wxCommandEvent& event);
  void OnMenuRawPrintClick(wxCommandEvent& event);
  void OnMenuHelpClick(wxCommandEvent& event);
  void OnMenuWebClick(wxCommandEvent& event);
  void OnMenuAboutClick(wxCommandEvent& event);
  void OnMenuCopyLogClick(wxCommandEvent& event);
  void OnMenuSaveLogClick(wxCommandEvent& event);
  void OnMenuClearLogClick(wxCommandEvent& event);

  ManagerFrame* frame_ = nullptr;
  PipeControlMessenger messenger_;
  // The printer and configuration commands over this window's printer list.
  std::unique_ptr<FramePrinterListView> printer_list_;
  std::unique_ptr<PrinterCommands> printers_;
  std::unique_ptr<ConfigurationCommands> configuration_;
  std::wstring raw_print_printer_;
  std::wstring raw_print_path_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace manager
