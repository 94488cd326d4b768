// The driver resolution dialog of a restore: a Port of the backup names a
// printer driver that is not installed, and the person picks another one
// (or installs one with "Add New Driver"), for this printer or for every
// later printer with the same missing driver.
//
// DriverResolutionDialog is the form; DriverResolutionDialogController holds
// it and is pushed onto it as its event handler, and fills in the names.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <optional>
#include <string>

#include "manager/commands/configuration_commands.h"
#include "manager/commands/drivers_combo_box.h"

class DriverResolutionDialog final : public wxDialog {
 public:
  enum {
    ID_DIALOG = 10090,
    ID_DRIVERS = 10037,
    ID_ADD_NEW = 10038,
    ID_USE_FOR_ALL = 10091,
    ID_HELP = 10053,
  };
  static constexpr int kHelpTopic = 167;
  // The message's width before it wraps.
  static constexpr int kWrapWidth = 300;

  explicit DriverResolutionDialog(wxWindow* parent);

  wxStaticText* Message() const { return message_; }
  DriversComboBox* Drivers() const { return drivers_; }
  wxCheckBox* UseForAll() const { return use_for_all_; }

 private:
  wxStaticText* message_ = nullptr;
  DriversComboBox* drivers_ = nullptr;
  wxCheckBox* use_for_all_ = nullptr;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(DriverResolutionDialog);
  DriverResolutionDialog() = default;
};

class DriverResolutionDialogController final : public wxEvtHandler {
 public:
  explicit DriverResolutionDialogController(wxWindow* main_frame);
  ~DriverResolutionDialogController() override;

  // Puts the printer's name for "!pr!" in the message.
  void SetPrinterName(const std::wstring& name);
  // Puts the missing driver's name for "!pd!" in the message and the check
  // box, and fits the dialog to them.
  void SetDriverName(const std::wstring& name);
  // The driver selected; empty when no driver is installed.
  std::wstring GetDriverName() const;
  bool GetUseForAll() const;
  // wxID_OK or wxID_CANCEL.
  int ShowModal();

  DriverResolutionDialog& Dialog() { return dialog_; }

 private:
  void OnAddNewDriverClick(wxCommandEvent& event);
  void ShowTexts();

  DriverResolutionDialog dialog_;
  std::wstring message_;
  std::wstring use_for_all_;

  wxDECLARE_EVENT_TABLE();
};

namespace manager {

// The DriverResolver of the restore: the dialog over `main_frame` for one
// Port; nothing when it did not end with OK.
std::optional<DriverChoice> ResolveDriverInDialog(wxWindow* main_frame,
                                                  const std::wstring& printer_name,
                                                  const std::wstring& missing_driver);

}  // namespace manager
