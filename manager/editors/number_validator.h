// NumberValidator: binds a dialog's number field (a single-line text
// control) to an int. The field shows the number in decimal when the dialog
// starts; on OK the text is read with ReadNumberField (editor_values.h), so
// "45s" gives 45, text without a leading number gives 0 and a number past
// the 32-bit range stays at the limit. It accepts every text: a number
// field never keeps its dialog open.
#pragma once

#include <wx/validate.h>

namespace manager {

class NumberValidator final : public wxValidator {
 public:
  // `target` must outlive the dialog.
  explicit NumberValidator(int* target) : target_(target) {}
  NumberValidator(const NumberValidator& other) : wxValidator(), target_(other.target_) {
    Copy(other);
  }

  wxObject* Clone() const override { return new NumberValidator(*this); }
  bool Validate(wxWindow*) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  int* target_;
};

}  // namespace manager
