#include "manager/editors/number_validator.h"

#include <wx/textctrl.h>

#include "manager/editors/editor_values.h"

namespace manager {

bool NumberValidator::TransferToWindow() {
  if (auto* text = dynamic_cast<wxTextCtrl*>(GetWindow()))
    text->SetValue(wxString::Format("%d", *target_));
  return true;
}

bool NumberValidator::TransferFromWindow() {
  if (auto* text = dynamic_cast<wxTextCtrl*>(GetWindow()))
    *target_ = ReadNumberField(text->GetValue().ToStdWstring());
  return true;
}

}  // namespace manager
