#include "manager/commands/drivers_combo_box.h"

#include "common/drivers.h"
#include "manager/commands/driver_support.h"

wxIMPLEMENT_DYNAMIC_CLASS(DriversComboBox, wxComboBox);

DriversComboBox::DriversComboBox(wxWindow* parent, wxWindowID id, const wxString& value,
                                 const wxPoint& pos, const wxSize& size, int n,
                                 const wxString choices[], long)
    : wxComboBox(parent, id, value, pos, size, n, choices, wxCB_SORT | wxCB_READONLY,
                 wxDefaultValidator, "comboBox") {
  Refill();
}

void DriversComboBox::Refill() {
  const Drivers drivers;
  Clear();
  for (const std::wstring& name : drivers.Names()) Append(name);
  if (GetCount() > 0) SetSelection(0);
}

void DriversComboBox::SelectDriver(const std::wstring& name) {
  const int index = FindString(name, false);
  if (index != wxNOT_FOUND) SetSelection(index);
}

void AddNewDriverInto(DriversComboBox& box, wxWindow* parent) {
  const manager::ParentWindow window{parent, [parent](bool enabled) { parent->Enable(enabled); },
                                     [parent] { parent->SetFocus(); }};
  if (const auto added = manager::AddNewDriver(window)) {
    box.Refill();
    box.SelectDriver(added->select);
  }
}
