#include "manager/controls/new_action_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/distiller.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/reprint.h"
#include "common/actions/runas.h"
#include "common/actions/runprogram.h"
#include "common/actions/script.h"
#include "common/actions/sendmail.h"
#include "common/actions/writefileout.h"
#include "manager/controls/buttons.h"

namespace {

constexpr int kBorder = 5;
const wxSize kListSize(375, 320);
// The room the list needs around its rows (border and margins).
constexpr int kListFrame = 14;

// One new object of each type offered, in the order of the rows.
Actions MakeSamples(bool show_deprecated) {
  Actions samples;
  samples.Add(std::make_shared<RePrint>());
  samples.Add(std::make_shared<WriteFileOut>());
  samples.Add(std::make_shared<LoadBalancing>());
  samples.Add(std::make_shared<FailOver>());
  samples.Add(std::make_shared<ActionList>());
  if (show_deprecated) samples.Add(std::make_shared<Distiller>());
  samples.Add(std::make_shared<RunProgram>());
  samples.Add(std::make_shared<Script>());
  samples.Add(std::make_shared<SendMail>());
  samples.Add(std::make_shared<Accumulate>());
  samples.Add(std::make_shared<RunAs>());
  return samples;
}

}  // namespace

// ---- NewActionDialog ------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(NewActionDialog, wxDialog);

wxBEGIN_EVENT_TABLE(NewActionDialog, wxDialog)
  EVT_LISTBOX_DCLICK(NewActionDialog::ID_LIST, NewActionDialog::OnListDoubleClick)
wxEND_EVENT_TABLE()

NewActionDialog::NewActionDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                 const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

bool NewActionDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY);
  if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog")) return false;
  CreateControls();
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void NewActionDialog::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* box = new wxStaticBox(this, wxID_ANY, "Action", wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(group, 1, wxEXPAND | wxALL, kBorder);

  list_ = new ActionListCtrl(box, ID_LIST, wxDefaultPosition, kListSize, wxLB_SINGLE);
  group->Add(list_, 1, wxEXPAND | wxALL, kBorder);

  auto* deprecated = new wxCheckBox(box, ID_SHOW_DEPRECATED, "&Show deprecated actions", wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "check");
  deprecated->SetValue(false);
  deprecated->SetToolTip("Select to show obsolete actions");
  deprecated->SetHelpText("Select to show obsolete actions");
  group->Add(deprecated, 0, wxEXPAND | wxALL, kBorder);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, kBorder);
  auto* ok = new wxButton(this, wxID_OK, "&OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  ok->SetDefault();
  buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
  buttons->Add(new HelpButton(this, ID_HELP, kHelpTopic), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
}

// ---- NewActionDialogController ------------------------------------------------

wxBEGIN_EVENT_TABLE(NewActionDialogController, wxEvtHandler)
  EVT_LISTBOX_DCLICK(NewActionDialog::ID_LIST, NewActionDialogController::OnListDoubleClick)
  EVT_CHECKBOX(NewActionDialog::ID_SHOW_DEPRECATED, NewActionDialogController::OnShowDeprecatedCheck)
wxEND_EVENT_TABLE()

NewActionDialogController::NewActionDialogController(wxWindow* parent) {
  form_.Create(parent, NewActionDialog::ID_DIALOG, "New Action", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  form_.PushEventHandler(this);
  FillList(false, true);
}

NewActionDialogController::~NewActionDialogController() { form_.PopEventHandler(false); }

void NewActionDialogController::FillList(bool show_deprecated, bool resize) {
  samples_ = MakeSamples(show_deprecated);

  ActionListCtrl* list = form_.List();
  list->SetActions(samples_);
  list->SetShowDescriptions(true);
  list->SetSelection(0);
  form_.Refresh();
  const int rows_height = ActionListCtrl::kRowHeight * static_cast<int>(samples_.size()) + kListFrame;
  if (resize) {
    // Tall enough for every row, without scrolling, and wide enough for
    // every description whatever the font: also for those that "Show
    // deprecated actions" adds.
    const wxSize size(std::max(list->GetSize().GetWidth(), list->ContentWidth(MakeSamples(true))),
                      rows_height);
    list->SetMinSize(size);
    list->SetSize(size);
    form_.GetSizer()->SetSizeHints(&form_);
    return;
  }
  // Every row stays whole and in view: a list too short for the rows it now
  // has grows, and the dialog with it; a longer one (the person's) keeps its
  // size. (A refill that kept the list as it was cut the eleventh row in
  // half, and GTK showed no scroll bar for it until the pointer came by.)
  list->SetMinSize(wxSize(list->GetMinSize().GetWidth(), rows_height));
  const wxSize least = form_.GetSizer()->ComputeFittingWindowSize(&form_);
  form_.SetMinSize(least);
  const wxSize now = form_.GetSize();
  if (now.GetWidth() < least.GetWidth() || now.GetHeight() < least.GetHeight()) {
    form_.SetSize(wxSize(std::max(now.GetWidth(), least.GetWidth()),
                         std::max(now.GetHeight(), least.GetHeight())));
  }
  form_.Layout();
}

void NewActionDialogController::OnListDoubleClick(wxCommandEvent&) { form_.EndModal(wxID_OK); }

void NewActionDialogController::OnShowDeprecatedCheck(wxCommandEvent& event) {
  FillList(event.IsChecked(), false);
}
