// DriversComboBox: the usable installed printer drivers (those whose driver
// information does not require a user interface), sorted and read-only.
#pragma once

#include <wx/combobox.h>

#include <string>

class DriversComboBox final : public wxComboBox {
 public:
  // The style argument is ignored: the box is always sorted and read-only,
  // named "comboBox", and filled at once.
  DriversComboBox(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  int n = 0, const wxString choices[] = nullptr, long style = 0);

  // Lists the usable drivers again and selects the first (none when there
  // is none).
  void Refill();
  // Selects the driver of that name in any letter case; an unknown name
  // changes nothing.
  void SelectDriver(const std::wstring& name);

 private:
  wxDECLARE_DYNAMIC_CLASS_NO_COPY(DriversComboBox);
  DriversComboBox() = default;
};

// "Add New" beside a drivers' combo box (the wizard's driver page, the
// driver resolution dialog): installs a driver through the driver wizard
// with `parent` disabled meanwhile; when the usable drivers grew, refills
// the box and selects the first new one, otherwise leaves it as it was.
void AddNewDriverInto(DriversComboBox& box, wxWindow* parent);
