// The layout every action editor's form shares, so that the dialogs look
// alike: one vertical sizer fills the dialog; groups of fields sit in
// labelled static boxes; a field's label stands above it; a field with a
// button beside it forms a row; the last row holds OK, Cancel and Help,
// right-aligned.
//
// Controls are children of the dialog itself (the static boxes are their
// siblings), so the dialog's validators reach them without descending into
// child windows.
#pragma once

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace manager::form {

// The border around every control of a form.
inline constexpr int kBorder = 5;

// A static box labelled `label` with a sizer of `orient`, added to `top`
// with `proportion`, expanding, border 5 on all sides.
wxStaticBoxSizer* AddGroup(wxDialog& form, wxSizer& top, const wxString& label,
                           int orient = wxVERTICAL, int proportion = 1);

// A label above a field: a static text with the static id, border 5 left,
// right and top; `flags` adds to that (wxEXPAND).
void AddLabel(wxDialog& form, wxSizer& group, const wxString& text, int flags = 0);

// A row for a field with a button beside it, added to `group` expanding
// and without a border. AddRowField puts the field in with proportion 1 and
// border 5; AddRowButton the button, vertically centred, border 5.
wxBoxSizer* AddRow(wxSizer& group);
void AddRowField(wxSizer& row, wxWindow* field);
void AddRowButton(wxSizer& row, wxWindow* button);

// The last row: "&OK" (5100, the default button unless `ok_is_default` is
// false), "&Cancel" (5101) and a help button with `help_id` that opens
// `help_topic`, each vertically centred with border 5, the row
// right-aligned with border 5.
void AddButtonRow(wxDialog& form, wxSizer& top, wxWindowID help_id, int help_topic,
                  bool ok_is_default = true);

}  // namespace manager::form
