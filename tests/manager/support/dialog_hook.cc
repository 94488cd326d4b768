#include "tests/manager/support/dialog_hook.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

namespace kttest {
namespace {

bool Matches(const DialogAnswer& answer, const ShownDialog& shown) {
  if (!answer.class_name.empty() && answer.class_name != shown.class_name) return false;
  return answer.title.empty() || shown.title.find(answer.title) != std::wstring::npos;
}

std::string ClassName(wxDialog& dialog) {
  const wxClassInfo* info = dialog.GetClassInfo();
  return info ? std::string(wxString(info->GetClassName()).utf8_str()) : std::string();
}

}  // namespace

DialogHook::DialogHook() { Register(); }

DialogHook::~DialogHook() { Unregister(); }

void DialogHook::Answer(DialogAnswer answer) { answers_.push_back(std::move(answer)); }

int DialogHook::Enter(wxDialog* dialog) {
  ShownDialog shown;
  shown.class_name = ClassName(*dialog);
  shown.title = dialog->GetTitle().ToStdWstring();
  if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
    shown.message = box->GetMessage().ToStdWstring();
  }

  auto it = answers_.begin();
  while (it != answers_.end() && !Matches(*it, shown)) ++it;
  if (it == answers_.end()) {
    ADD_FAILURE() << "A dialog was shown that the test did not expect: class "
                  << shown.class_name << ", title \"" << wxString(shown.title).utf8_str().data()
                  << "\"";
    shown.result = wxID_CANCEL;
    shown_.push_back(shown);
    return wxID_CANCEL;
  }
  DialogAnswer answer = std::move(*it);
  answers_.erase(it);

  // What showing the dialog would do before the person sees it.
  dialog->InitDialog();
  if (answer.fill) answer.fill(*dialog);
  shown.result = answer.id;
  if (answer.id == wxID_OK && !(dialog->Validate() && dialog->TransferDataFromWindow())) {
    shown.refused_by_validator = true;
    shown.result = wxID_CANCEL;
  }
  shown_.push_back(shown);
  return shown.result;
}

void PressButton(wxWindow& window, int id) {
  wxWindow* button = window.FindWindow(id);
  ASSERT_NE(button, nullptr) << "no button " << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

}  // namespace kttest
