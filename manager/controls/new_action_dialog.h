// The New Action dialog: which type of action to add. One row per type,
// each a new, default-made action object of that type drawn with its icon,
// name and description; "Show deprecated actions" adds the Distiller.
//
// NewActionDialog is the form; NewActionDialogController owns it and the
// sample objects, and handles its events. The caller takes the sample at
// the selected row (a shared pointer that outlives the controller).
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>

#include "common/actions/actions.h"
#include "manager/controls/action_list_ctrl.h"

class NewActionDialog final : public wxDialog {
 public:
  enum { ID_DIALOG = 10000, ID_HELP = 10001, ID_LIST = 10031, ID_SHOW_DEPRECATED = 10087 };
  static constexpr int kHelpTopic = 110;

  NewActionDialog() { Init(); }
  NewActionDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                  const wxSize& size, long style);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  ActionListCtrl* List() const { return list_; }

 private:
  void Init() { list_ = nullptr; }
  void CreateControls();
  void OnListDoubleClick(wxCommandEvent& event) { event.Skip(); }

  ActionListCtrl* list_;

  wxDECLARE_DYNAMIC_CLASS(NewActionDialog);
  wxDECLARE_EVENT_TABLE();
};

class NewActionDialogController final : public wxEvtHandler {
 public:
  explicit NewActionDialogController(wxWindow* parent);
  ~NewActionDialogController() override;
  NewActionDialogController(const NewActionDialogController&) = delete;
  NewActionDialogController& operator=(const NewActionDialogController&) = delete;

  // wxID_OK for OK or a double-click on a row, wxID_CANCEL otherwise.
  int ShowModal() { return form_.ShowModal(); }
  int GetSelection() const { return form_.List()->GetSelection(); }
  const Actions& GetSamples() const { return samples_; }
  NewActionDialog& Form() { return form_; }

  // Refills the list with new samples, the deprecated types only when
  // `show_deprecated`, and selects the first row. With `resize` the list is
  // made just tall enough for every row and the dialog fitted to it;
  // without, the list grows (and the dialog with it) only where it is too
  // short to show every row whole.
  void FillList(bool show_deprecated, bool resize);

 private:
  void OnListDoubleClick(wxCommandEvent& event);
  void OnShowDeprecatedCheck(wxCommandEvent& event);

  NewActionDialog form_;
  Actions samples_;

  wxDECLARE_EVENT_TABLE();
};
