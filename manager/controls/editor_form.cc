#include "manager/controls/editor_form.h"

#include <wx/sizer.h>

namespace manager {

bool EditorForm::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS | ExtraStyle());
  if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog")) return false;
  CreateControls();
  if (wxSizer* sizer = GetSizer()) sizer->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void EndAsAccepted(wxDialog& dialog) {
  if (dialog.IsModal()) {
    dialog.EndModal(wxID_OK);
  } else {
    dialog.SetReturnCode(wxID_OK);
    dialog.Hide();
  }
}

}  // namespace manager
