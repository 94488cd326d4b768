#include "manager/controls/form_layout.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "manager/controls/buttons.h"

namespace manager::form {

wxStaticBoxSizer* AddGroup(wxDialog& form, wxSizer& top, const wxString& label, int orient,
                           int proportion) {
  auto* box = new wxStaticBox(&form, wxID_ANY, label);
  auto* group = new wxStaticBoxSizer(box, orient);
  top.Add(group, proportion, wxEXPAND | wxALL, kBorder);
  return group;
}

void AddLabel(wxDialog& form, wxSizer& group, const wxString& text, int flags) {
  group.Add(new wxStaticText(&form, wxID_STATIC, text), 0, wxLEFT | wxRIGHT | wxTOP | flags,
            kBorder);
}

wxBoxSizer* AddRow(wxSizer& group) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  group.Add(row, 0, wxEXPAND, 0);
  return row;
}

void AddRowField(wxSizer& row, wxWindow* field) { row.Add(field, 1, wxALL, kBorder); }

void AddRowButton(wxSizer& row, wxWindow* button) {
  row.Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
}

void AddButtonRow(wxDialog& form, wxSizer& top, wxWindowID help_id, int help_topic,
                  bool ok_is_default) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  top.Add(row, 0, wxALIGN_RIGHT | wxALL, kBorder);
  auto* ok = new wxButton(&form, wxID_OK, "&OK");
  if (ok_is_default) ok->SetDefault();
  AddRowButton(*row, ok);
  AddRowButton(*row, new wxButton(&form, wxID_CANCEL, "&Cancel"));
  AddRowButton(*row, new HelpButton(&form, help_id, help_topic));
}

}  // namespace manager::form
