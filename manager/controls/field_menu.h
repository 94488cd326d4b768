// FieldMenu: the popup menu of job field tokens ("Job Identifier (?ID?)",
// ...), ids 1 to 26. Picking an item chooses its token.
#pragma once

#include <wx/menu.h>

#include <string>

class FieldMenu final : public wxMenu {
 public:
  FieldMenu();

  // Pops the menu up over `window` at `position` (client coordinates) and
  // returns when it has closed: the chosen token, empty when the menu was
  // dismissed.
  std::wstring Popup(wxWindow* window, const wxPoint& position);

  const std::wstring& Chosen() const { return chosen_; }

 private:
  void OnSelect(wxCommandEvent& event);

  std::wstring chosen_;

  wxDECLARE_EVENT_TABLE();
};
