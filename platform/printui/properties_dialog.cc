/*
 * Shows one printer's name, comment, driver, port and a status line, and lets only the comment and
 * the driver change. ShowPrinterProperties reads the printer and lists the installed drivers
 * before building the dialog, and either failure returns its spooler error. When OK is pressed,
 * TransferDataFromWindow skips the spooler when nothing changed. Otherwise it reads the record
 * again, replaces the two fields and writes it back. A refusal is shown and returns false, so the
 * dialog stays open.
 */
#include "platform/printui/properties_dialog.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <utility>

#include "platform/printui/dialog_support.h"
#include "platform/printui/printui.h"

namespace platform::printui {

wxIMPLEMENT_DYNAMIC_CLASS(PrinterPropertiesDialog, wxDialog);

namespace {

// The status bits a person can act on, in the order they are named.
constexpr std::pair<win::DWORD, const wchar_t*> kStatusNames[] = {
    {spooler::PRINTER_STATUS_PAUSED, L"Paused"},
    {spooler::PRINTER_STATUS_ERROR, L"Error"},
    {spooler::PRINTER_STATUS_PENDING_DELETION, L"Deleting"},
    {spooler::PRINTER_STATUS_PAPER_JAM, L"Paper jam"},
    {spooler::PRINTER_STATUS_PAPER_OUT, L"Paper out"},
    {spooler::PRINTER_STATUS_OFFLINE, L"Offline"},
    {spooler::PRINTER_STATUS_BUSY, L"Busy"},
    {spooler::PRINTER_STATUS_PRINTING, L"Printing"},
    {spooler::PRINTER_STATUS_NOT_AVAILABLE, L"Not available"},
    {spooler::PRINTER_STATUS_USER_INTERVENTION, L"User intervention required"},
    {spooler::PRINTER_STATUS_DOOR_OPEN, L"Door open"},
};

wxTextCtrl* ReadOnlyText(wxWindow* parent, int id, const std::wstring& value) {
  return new wxTextCtrl(parent, id, value, wxDefaultPosition, wxSize(300, -1), wxTE_READONLY);
}

}  // namespace

// The table is walked in order, so status bits for paused and error with one job give "Paused,
// Error; 1 document waiting".
std::wstring PrinterStatusText(const spooler::PrinterInfo2& printer) {
  std::wstring text;
  for (const auto& [bit, name] : kStatusNames) {
    if ((printer.status & bit) == 0) continue;
    if (!text.empty()) text += L", ";
    text += name;
  }
  // Bits outside the table are not named: a status with only such bits reads "Ready", for example
  // "Ready; 0 documents waiting".
  if (text.empty()) text = L"Ready";
  return text + L"; " + std::to_wstring(printer.jobs) +
         (printer.jobs == 1 ? L" document waiting" : L" documents waiting");
}

PrinterPropertiesDialog::PrinterPropertiesDialog(wxWindow* parent,
                                                 const spooler::PrinterInfo2& printer,
                                                 const std::vector<std::wstring>& drivers)
    : wxDialog(parent, wxID_ANY, printer.printer_name + kPropertiesTitleSuffix,
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      printer_(printer) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "General");
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  AddRow(this, grid, "Name:", ReadOnlyText(this, ID_NAME, printer.printer_name));
  comment_ = new wxTextCtrl(this, ID_COMMENT, printer.comment);
  AddRow(this, grid, "Comment:", comment_);

  // The printer's current driver is added when it is not installed, so the choice can select it
  // and an untouched choice saves the same name.
  std::vector<std::wstring> offered = drivers;
  if (std::find(offered.begin(), offered.end(), printer.driver_name) == offered.end()) {
    offered.push_back(printer.driver_name);
  }
  driver_ = new wxChoice(this, ID_DRIVER);
  for (const std::wstring& name : offered) driver_->Append(name);
  driver_->SetStringSelection(printer.driver_name);
  AddRow(this, grid, "Driver:", driver_);
  AddRow(this, grid, "Port:", ReadOnlyText(this, ID_PORT, printer.port_name));
  AddRow(this, grid, "Status:", ReadOnlyText(this, ID_STATUS, PrinterStatusText(printer)));
  box->Add(grid, 1, wxEXPAND);
  FinishLayout(this, box);
}

bool PrinterPropertiesDialog::TransferDataFromWindow() {
  const std::wstring comment = comment_->GetValue().ToStdWstring();
  const std::wstring driver = driver_->GetStringSelection().ToStdWstring();
  // Unchanged values close the dialog without touching the spooler.
  if (comment == printer_.comment && driver == printer_.driver_name) return true;

  // The record is read again so that only these two fields change.
  spooler::PrinterInfo2 current;
  win::DWORD error = ReadPrinter(printer_.printer_name, &current);
  if (error == 0) {
    current.comment = comment;
    current.driver_name = driver;
    error = WritePrinter(printer_.printer_name, current);
  }
  if (error != 0) {
    ShowSpoolerError(this, L"The printer's properties could not be saved.", error);
    return false;
  }
  // Keeping the written record makes a later OK compare against what is now saved.
  printer_ = current;
  return true;
}

win::DWORD ShowPrinterProperties(wxWindow* owner, const std::wstring& printer_name) {
  spooler::PrinterInfo2 printer;
  if (win::DWORD e = ReadPrinter(printer_name, &printer)) return e;
  std::vector<spooler::DriverInfo3> installed;
  // Any enumeration failure returns before the dialog is built, like a failed read.
  if (win::DWORD e = spooler::EnumPrinterDrivers(&installed)) return e;
  std::vector<std::wstring> drivers;
  for (const auto& driver : installed) drivers.push_back(driver.name);

  PrinterPropertiesDialog dialog(owner, printer, drivers);
  dialog.ShowModal();
  return 0;
}

}  // namespace platform::printui
