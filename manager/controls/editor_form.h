// EditorForm: what every action editor's form class has in common. A form
// builds its controls and carries the values that pass through it; it has
// no event handlers, and its editor (the action's Edit) fills it, attaches
// the validators bound to the action's settings, shows it and copies back.
//
// A form is made in two steps, as wx windows can be: default-constructed,
// then Create sets the window style that keeps events from travelling to
// the parent (plus the form's ExtraStyle), creates the dialog window, builds
// the controls (CreateControls), fits the dialog to them, makes that its
// minimum size and centres it on its parent.
#pragma once

#include <wx/dialog.h>

namespace manager {

// The size and style every editor asks for; Create fits the dialog to its
// controls, so the size has no visible effect.
inline const wxSize kEditorSize(400, 300);
inline constexpr long kEditorStyle = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER;

class EditorForm : public wxDialog {
 public:
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = kEditorSize,
              long style = kEditorStyle);

 protected:
  EditorForm() = default;

  virtual void CreateControls() = 0;
  // Window styles beyond the one every form has.
  virtual long ExtraStyle() const { return 0; }
};

// Ends an editor's dialog as accepted with OK (5100), as an OK handler does
// once its checks passed: a modal dialog ends its modal loop, any other
// takes the return code and hides.
void EndAsAccepted(wxDialog& dialog);

}  // namespace manager
