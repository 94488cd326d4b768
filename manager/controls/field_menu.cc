#include "manager/controls/field_menu.h"

#include <wx/window.h>

#include "manager/controls/field_tokens.h"

namespace {
constexpr int kFirstId = 1;
constexpr int kLastId = 1000;
}  // namespace

wxBEGIN_EVENT_TABLE(FieldMenu, wxMenu)
  EVT_MENU_RANGE(kFirstId, kLastId, FieldMenu::OnSelect)
wxEND_EVENT_TABLE()

FieldMenu::FieldMenu() {
  for (const FieldToken& field : FieldTokens()) Append(field.id, FieldMenuLabel(field), wxEmptyString, wxITEM_NORMAL);
}

std::wstring FieldMenu::Popup(wxWindow* window, const wxPoint& position) {
  chosen_.clear();
  window->PopupMenu(this, position);
  return chosen_;
}

void FieldMenu::OnSelect(wxCommandEvent& event) {
  chosen_ = TokenFromMenuLabel(GetLabelText(event.GetId()).ToStdWstring());
}
