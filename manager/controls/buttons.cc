#include "manager/controls/buttons.h"

#include "common/exception.h"
#include "manager/controls/field_menu.h"
#include "manager/seams/seams.h"

using manager::CurrentSeams;

namespace {

wxTextCtrl* FindTarget(wxWindow* parent, wxWindowID target_id) {
  return parent ? dynamic_cast<wxTextCtrl*>(parent->FindWindow(target_id)) : nullptr;
}

}  // namespace

void ShowHelp(WindowHandle owner, int topic) { CurrentSeams().shell->ShowHelp(topic, owner); }

// ---- InsertFieldButton ----------------------------------------------------------

InsertFieldButton::InsertFieldButton(wxWindow* parent, wxWindowID id, wxWindowID target_id)
    : wxButton(parent, id, "Insert Field", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"),
      target_(FindTarget(parent, target_id)) {
  Bind(wxEVT_BUTTON, &InsertFieldButton::OnClick, this);
}

void InsertFieldButton::InsertToken(const std::wstring& token) {
  // A cancelled menu must not cost the person the text they had selected.
  if (target_ == nullptr || token.empty()) return;
  long from = 0, to = 0;
  target_->GetSelection(&from, &to);
  if (from != to) {
    target_->Replace(from, to, token);
  } else {
    target_->WriteText(token);
  }
}

void InsertFieldButton::OnClick(wxCommandEvent&) {
  FieldMenu menu;
  const wxSize corner = GetClientSize();
  InsertToken(menu.Popup(this, wxPoint(corner.GetWidth(), corner.GetHeight())));
}

// ---- BrowseButton ---------------------------------------------------------------

BrowseButton::BrowseButton(wxWindow* parent, wxWindowID id, wxWindowID target_id, const std::wstring& filter)
    : wxButton(parent, id, "&Browse ...", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"),
      target_(FindTarget(parent, target_id)),
      filter_(filter) {
  Bind(wxEVT_BUTTON, &BrowseButton::OnClick, this);
}

void BrowseButton::OnClick(wxCommandEvent&) {
  manager::FileRequest request;
  request.mode = manager::FileRequest::Mode::kOpen;
  request.title = L"Choose a file";
  request.wildcard = filter_;
  request.overwrite_prompt = false;
  request.owner = static_cast<wxWindow*>(this);
  const std::optional<std::wstring> path = CurrentSeams().prompts->ChooseFile(request);
  if (path && target_ != nullptr) target_->SetValue(*path);
}

// ---- HelpButton -----------------------------------------------------------------

HelpButton::HelpButton(wxWindow* parent, wxWindowID id, int topic)
    : wxButton(parent, id, "&Help", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"),
      topic_(topic) {
  Bind(wxEVT_BUTTON, &HelpButton::OnClick, this);
}

void HelpButton::OnClick(wxCommandEvent&) {
  try {
    ShowHelp(static_cast<wxWindow*>(this), topic_);
  } catch (const Exception& e) {
    manager::MessageBoxRequest box;
    box.text = e.Message();
    box.caption = manager::kUncaptionedTitle;
    box.icon = manager::Icon::kWarning;
    box.owner = static_cast<wxWindow*>(this);
    CurrentSeams().prompts->ShowMessage(box);
  }
}
