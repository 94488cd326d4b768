#include "manager/controls/actions_box.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>

#include "common/actions/conditional.h"
#include "manager/controls/action_editor_table.h"
#include "manager/controls/new_action_dialog.h"

wxBEGIN_EVENT_TABLE(ActionsBox, wxPanel)
  EVT_BUTTON(ActionsBox::ID_ADD, ActionsBox::OnAddClick)
  EVT_BUTTON(ActionsBox::ID_DELETE, ActionsBox::OnDeleteClick)
  EVT_BUTTON(ActionsBox::ID_EDIT, ActionsBox::OnEditClick)
  EVT_BUTTON(ActionsBox::ID_UP, ActionsBox::OnUpClick)
  EVT_BUTTON(ActionsBox::ID_DOWN, ActionsBox::OnDownClick)
  EVT_BUTTON(ActionsBox::ID_CONDITIONAL, ActionsBox::OnConditionalClick)
  EVT_LISTBOX_DCLICK(ActionsBox::ID_LIST, ActionsBox::OnEditClick)
wxEND_EVENT_TABLE()

namespace {

constexpr int kSpacer = 5;
constexpr int kListBorder = 5;
constexpr int kButtonBorder = 3;
const wxSize kListMinimum(400, 250);

}  // namespace

ActionsBox::ActionsBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxPanel(parent, id, pos, size, style, "panel") {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  list_ = new ActionListCtrl(this, ID_LIST);
  list_->SetMinSize(kListMinimum);
  row->Add(list_, 1, wxEXPAND | wxALL, kListBorder);

  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto add_button = [&](int button_id, const wxString& label) {
    buttons->Add(new wxButton(this, button_id, label, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALL, kButtonBorder);
  };
  auto add_spacer = [&] { buttons->Add(kSpacer, kSpacer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kSpacer); };
  add_button(ID_ADD, "&Add");
  add_button(ID_DELETE, "&Delete");
  add_button(ID_EDIT, "&Edit");
  add_spacer();
  add_button(ID_UP, "&Up");
  add_button(ID_DOWN, "D&own");
  add_spacer();
  add_button(ID_CONDITIONAL, "&Conditional");
  row->Add(buttons, 0, 0, 0);
  SetSizer(row);
  row->SetSizeHints(this);
}

void ActionsBox::SetActions(const Actions& actions) {
  actions_.children() = actions.children();
  list_->SetActions(actions_);
}

void ActionsBox::ShowList(int row) {
  list_->SetActions(actions_);
  list_->SetSelection(row);
  list_->Refresh();
  Refresh();
}

void ActionsBox::Swap(std::size_t a, std::size_t b, int select) {
  std::swap(actions_.children()[a], actions_.children()[b]);
  ShowList(select);
}

void ActionsBox::OnAddClick(wxCommandEvent&) {
  ActionPtr action;
  {
    NewActionDialogController chooser(this);
    if (chooser.ShowModal() != wxID_OK) return;
    const int row = chooser.GetSelection();
    if (row < 0 || static_cast<std::size_t>(row) >= chooser.GetSamples().size()) return;
    // Each opening of the dialog makes new samples, so this object is new.
    action = chooser.GetSamples().children()[row];
  }
  if (!EditAction(*action, this, &flags_)) return;
  actions_.Add(action);
  ShowList(static_cast<int>(actions_.size()) - 1);
}

void ActionsBox::OnDeleteClick(wxCommandEvent&) {
  const int s = list_->GetSelection();
  if (s < 0 || static_cast<std::size_t>(s) >= actions_.size()) return;
  actions_.children().erase(actions_.children().begin() + s);
  // The row above takes the selection; deleting the first row leaves the new
  // first row selected.
  ShowList(s > 0 ? s - 1 : (actions_.empty() ? wxNOT_FOUND : 0));
}

void ActionsBox::OnEditClick(wxCommandEvent&) {
  const int s = list_->GetSelection();
  if (s < 0 || static_cast<std::size_t>(s) >= actions_.size()) return;
  // The action is shared with the list control: its row shows the new
  // summary whether the editor was accepted or not.
  EditAction(*actions_.children()[s], this, &flags_);
  ShowList(s);
}

void ActionsBox::OnUpClick(wxCommandEvent&) {
  const int s = list_->GetSelection();
  if (s <= 0 || static_cast<std::size_t>(s) >= actions_.size()) return;
  Swap(s - 1, s, s - 1);
}

void ActionsBox::OnDownClick(wxCommandEvent&) {
  const int s = list_->GetSelection();
  if (s < 0 || static_cast<std::size_t>(s) + 1 >= actions_.size()) return;
  Swap(s, s + 1, s + 1);
}

void ActionsBox::OnConditionalClick(wxCommandEvent&) {
  const int s = list_->GetSelection();
  if (s < 0 || static_cast<std::size_t>(s) >= actions_.size()) return;
  ActionPtr& entry = actions_.children()[s];
  auto conditional = std::dynamic_pointer_cast<Conditional>(entry);
  if (!conditional) {
    conditional = std::make_shared<Conditional>();
    conditional->SetAction(entry);
    entry = conditional;
  }
  EditCondition(*conditional, this);
  // An empty expression removes the condition: a cancelled new one, or one
  // the person cleared.
  if (conditional->Expression().empty() && conditional->Action()) entry = conditional->Action();
  ShowList(s);
}
