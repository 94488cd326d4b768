#include "manager/window/manager_frame.h"

#include <wx/statusbr.h>

#include "common/log.h"
#include "manager/controls/pictures.h"
#include "manager/window/ids.h"
#include "manager/window/pane_splitter.h"

namespace manager {

wxIMPLEMENT_DYNAMIC_CLASS(ManagerFrame, wxFrame);
wxBEGIN_EVENT_TABLE(ManagerFrame, wxFrame)
wxEND_EVENT_TABLE()

namespace {

// The product web site's host name, for the web menu item's help text.
wxString WebSiteHost() {
  wxString address(kProductWebAddress);
  address = address.AfterFirst(':').Mid(2);  // drop "https://"
  return address.BeforeFirst('/');
}

}  // namespace

ManagerFrame::ManagerFrame(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

void ManagerFrame::Init() {
  printer_list_ = nullptr;
  log_box_ = nullptr;
  toolbar_ = nullptr;
}

bool ManagerFrame::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                          const wxPoint& pos, const wxSize& size, long style) {
  wxFrame::Create(parent, id, caption, pos, size, style, "frame");
  CreateControls();
  SetIcon(LoadIcon(Picture::kProduct));
  // The client area keeps the size it has now. Under a window manager wx
  // would otherwise hold the first show back until the manager tells the
  // frame's borders, lay the menu and tool bars out in a window two pixels
  // wide meanwhile (GTK critical warnings) and leave the frame at the
  // screen's corner instead of centred. Without one the call changes
  // nothing.
  SetClientSize(GetClientSize());
  Centre(wxBOTH);
  return true;
}

void ManagerFrame::CreateControls() {
  SetMenuBar(CreateMenus());

  auto* splitter = new PaneSplitter(this, ids::kSplitter, wxDefaultPosition, wxSize(100, 100),
                                    wxSP_NOBORDER | wxSP_LIVE_UPDATE, "splitter");
  splitter->SetMinimumPaneSize(0);
  printer_list_ = new QueuesListCtrl(splitter, ids::kPrinterList, wxDefaultPosition,
                                     wxSize(100, 200), "listctrl");
  // The size the list is created with would be its minimum, and the
  // splitter keeps every pane at least as large as its window's minimum.
  printer_list_->SetMinSize(wxDefaultSize);
  log_box_ = new LogHtmlListBox(splitter, ids::kLogBox);
  splitter->SplitHorizontally(printer_list_, log_box_, 75);

  auto* status = new wxStatusBar(this, ids::kStatusBar, wxSTB_SIZEGRIP | wxBORDER_NONE,
                                 "statusBar");
  status->SetFieldsCount(2);
  SetStatusBar(status);

  CreateTools();
}

wxMenuBar* ManagerFrame::CreateMenus() {
  auto* bar = new wxMenuBar;

  auto* file = new wxMenu;
  file->Append(ids::kMenuExit, "&Exit", "Exit from Kestrune", wxITEM_NORMAL);
  bar->Append(file, "&File");

  auto* printers = new wxMenu;
  printers->Append(ids::kMenuNewPrinter, "&New Printer", "Create a new virtual printer");
  printers->Append(ids::kMenuEditPrinter, "&Edit Printer", "Edit the printer settings");
  printers->AppendSeparator();
  printers->Append(ids::kMenuDeletePrinter, "&Delete Printer", "Delete the selected printer");
  bar->Append(printers, "&Printers");

  auto* tools = new wxMenu;
  tools->Append(ids::kMenuOpenConfigFolder, "Open &Config Folder", wxEmptyString);
  tools->Append(ids::kMenuRawPrint, "Raw &Print", "Print a raw print file (PCL, PS or PRN)");
  tools->Append(ids::kMenuPurgeUnusedPorts, "&Purge Unused Ports",
                "Delete orphaned printer ports that don't have a printer assigned to them");
  tools->AppendSeparator();
  tools->Append(ids::kMenuBackup, "&Backup", "Backup Kestrune Configuration");
  tools->Append(ids::kMenuRestore, "&Restore", "Restore Kestrune Configuration");
  tools->AppendSeparator();
  auto* global = new wxMenu;
  global->Append(ids::kMenuBeforeActions, "&Before Actions",
                 "Set actions to run for all printers before individual actions.");
  global->Append(ids::kMenuAfterActions, "&After Actions",
                 "Set actions to run for all printers after individual actions.");
  tools->Append(ids::kMenuGlobalActions, "Global &Actions", global, wxEmptyString);
  bar->Append(tools, "&Tools");

  auto* help = new wxMenu;
  help->Append(ids::kMenuHelp, "Help &Contents", "Open the help");
  help->AppendSeparator();
  help->Append(ids::kMenuWeb, "&Goto Kestrune Web Site", WebSiteHost());
  help->AppendSeparator();
  help->Append(ids::kMenuAbout, "&About Kestrune", "About");
  bar->Append(help, "&Help");
  return bar;
}

void ManagerFrame::CreateTools() {
  toolbar_ = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TEXT, ids::kToolBar, "toolbar");
  toolbar_->SetToolBitmapSize(wxSize(32, 32));
  toolbar_->AddTool(ids::kToolNew, "New", LoadPicture(Picture::kNewPrinter), wxNullBitmap,
                    wxITEM_NORMAL, "Create a new virtual printer", "Create a new virtual printer");
  toolbar_->AddTool(ids::kToolEdit, "Edit", LoadPicture(Picture::kEdit), wxNullBitmap,
                    wxITEM_NORMAL, "Edit the printer settings", "Edit the printer settings");
  toolbar_->AddTool(ids::kToolDelete, "Delete", LoadPicture(Picture::kDelete), wxNullBitmap,
                    wxITEM_NORMAL, "Delete the selected printer", "Delete the selected printer");
  toolbar_->AddSeparator();
  toolbar_->AddTool(ids::kToolTest, "Test", LoadPicture(Picture::kDocument),
                    LoadPicture(Picture::kDocumentDisabled), wxITEM_NORMAL,
                    "Send a test print to the printer", "Send a test print to the printer");
  toolbar_->Realize();
  SetToolBar(toolbar_);
}

std::unique_ptr<wxMenu> ManagerFrame::CreatePrinterPopup() {
  auto menu = std::make_unique<wxMenu>();
  menu->Append(ids::kPopupEditPrinter, "Edit printer");
  menu->Append(ids::kPopupDeletePrinter, "Delete Printer");
  menu->Append(ids::kPopupTestPrint, "Test Print");
  menu->Append(ids::kPopupPrinterProperties, "Printer properties");
  menu->Append(ids::kPopupPrintingPreferences, "Printing preferences");
  return menu;
}

std::unique_ptr<wxMenu> ManagerFrame::CreateLogPopup() {
  auto menu = std::make_unique<wxMenu>();
  menu->Append(ids::kPopupCopyLog, "Copy log to clipboard",
               "Copy the contents of the log window to the clipboard");
  menu->Append(ids::kPopupSaveLog, "Save log to file",
               "Save the log to file including historical information");
  menu->Append(ids::kPopupClearLog, "Clear log window", "Clear the log window");
  return menu;
}

}  // namespace manager
