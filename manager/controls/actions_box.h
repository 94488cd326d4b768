// ActionsBox: the panel in which every list of actions is edited — a
// printer's own list, the Before and After lists, and the children of the
// grouping actions in their dialogs. A list of actions on the left and a
// column of buttons: Add, Delete, Edit, Up, Down and Conditional.
//
// The box edits its own copy of the list (SetActions copies the pointers,
// not the actions): adding, deleting, moving and wrapping in or out of a
// condition change only that copy, so a caller that is cancelled keeps its
// list by not reading GetActions back. Editing an action in place changes
// the shared action itself, which the caller's list sees either way.
#pragma once

#include <wx/panel.h>

#include "common/actions/actions.h"
#include "manager/controls/action_list_ctrl.h"
#include "manager/controls/edit_flags.h"

class ActionsBox final : public wxPanel {
 public:
  enum {
    ID_ADD = 10000,
    ID_DELETE = 10001,
    ID_EDIT = 10002,
    ID_UP = 10003,
    ID_DOWN = 10004,
    ID_LIST = 10005,
    ID_CONDITIONAL = 10006,
  };

  ActionsBox(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

  // The edited list; callers read it back when their dialog is accepted.
  Actions& GetActions() { return actions_; }
  void SetActions(const Actions& actions);

  // The flags handed to every editor opened from this box. The
  // create-printer wizard sets IsText and IsXPS directly.
  void SetFlags(const EditFlags& flags) { flags_ = flags; }
  EditFlags& Flags() { return flags_; }

  ActionListCtrl* List() const { return list_; }

 private:
  void OnAddClick(wxCommandEvent& event);
  void OnDeleteClick(wxCommandEvent& event);
  void OnEditClick(wxCommandEvent& event);
  void OnUpClick(wxCommandEvent& event);
  void OnDownClick(wxCommandEvent& event);
  void OnConditionalClick(wxCommandEvent& event);

  // Shows the box's list in the list control, selects `row` (none: -1) and
  // repaints.
  void ShowList(int row);
  // Swaps two entries in both lists and selects `select`.
  void Swap(std::size_t a, std::size_t b, int select);

  EditFlags flags_;
  Actions actions_;
  ActionListCtrl* list_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
