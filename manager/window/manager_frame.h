// ManagerFrame: the main window's form. A menu bar, a toolbar, a status bar
// and a horizontal splitter with the printer list above the live log view.
// It builds its controls and carries no behaviour: MainFrameController,
// pushed onto its event handlers, gives it that.
#pragma once

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/toolbar.h>

#include <memory>

#include "manager/controls/queues_list_ctrl.h"
#include "manager/window/log_html_list_box.h"

namespace manager {

class ManagerFrame final : public wxFrame {
 public:
  ManagerFrame() { Init(); }
  ManagerFrame(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
               const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  QueuesListCtrl* PrinterList() const { return printer_list_; }
  LogHtmlListBox* LogBox() const { return log_box_; }
  wxToolBar* ToolBar() const { return toolbar_; }

  // The popup menus, built anew for each right click.
  static std::unique_ptr<wxMenu> CreatePrinterPopup();
  static std::unique_ptr<wxMenu> CreateLogPopup();

 private:
  void Init();
  void CreateControls();
  wxMenuBar* CreateMenus();
  void CreateTools();

  QueuesListCtrl* printer_list_ = nullptr;
  LogHtmlListBox* log_box_ = nullptr;
  wxToolBar* toolbar_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ManagerFrame);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace manager
