/*
 * Shows a printer's default device mode as choices for paper size, duplex, copies, orientation and
 * colour, all built from the device mode read with the printer. GetDevMode lays the controls'
 * values over the stored device mode, so every field without a control goes back unchanged. When
 * OK is pressed, TransferDataFromWindow reads the printer record again and writes it with the new
 * device mode. A spooler refusal is shown and returns false, which keeps the dialog open.
 * ShowPrintingPreferences returns the read error before any window exists.
 */
#include "platform/printui/preferences_dialog.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <utility>

#include "platform/printui/dialog_support.h"
#include "platform/printui/printui.h"

namespace platform::printui {

wxIMPLEMENT_DYNAMIC_CLASS(PrintingPreferencesDialog, wxDialog);

namespace {

// The order is the choice's item order: CodeChoice puts table[i] at index i, and CodeOf maps index
// i back to table[i].first.
constexpr std::pair<std::int16_t, const wchar_t*> kPapers[] = {
    {spooler::DMPAPER_LETTER, L"Letter"}, {spooler::DMPAPER_LEGAL, L"Legal"},
    {spooler::DMPAPER_EXECUTIVE, L"Executive"}, {spooler::DMPAPER_A3, L"A3"},
    {spooler::DMPAPER_A4, L"A4"}, {spooler::DMPAPER_A5, L"A5"},
};
constexpr std::pair<std::int16_t, const wchar_t*> kDuplexModes[] = {
    {spooler::DMDUP_SIMPLEX, L"None"},
    {spooler::DMDUP_VERTICAL, L"Flip on long edge"},
    {spooler::DMDUP_HORIZONTAL, L"Flip on short edge"},
};
// The spin control's upper bound; with the lower bound of 1 every value fits the int16 copies
// field.
constexpr int kMaxCopies = 999;

// A choice of the table's names with `code` selected; a code the table does
// not know is offered as "Other (code)" so that it is kept unless changed.
template <std::size_t N>
wxChoice* CodeChoice(wxWindow* parent, int id, const std::pair<std::int16_t, const wchar_t*> (&table)[N],
                     std::int16_t code) {
  auto* choice = new wxChoice(parent, id);
  int selected = -1;
  for (std::size_t i = 0; i < N; ++i) {
    choice->Append(table[i].second);
    if (table[i].first == code) selected = static_cast<int>(i);
  }
  // Append returns the new item's index, which is N, one past the table. For a code of 256 in the
  // six-paper table, "Other (256)" lands at index 6, and CodeOf keeps 256 because 6 is not below
  // 6.
  if (selected < 0) selected = choice->Append(L"Other (" + std::to_wstring(code) + L")");
  choice->SetSelection(selected);
  return choice;
}

template <std::size_t N>
std::int16_t CodeOf(const wxChoice* choice, const std::pair<std::int16_t, const wchar_t*> (&table)[N],
                    std::int16_t unchanged) {
  const int selected = choice->GetSelection();
  // No selection (-1) and the "Other" item both fall outside the table, so they give `unchanged`
  // and never a table code.
  return selected >= 0 && static_cast<std::size_t>(selected) < N ? table[selected].first : unchanged;
}

wxRadioBox* TwoWayChoice(wxWindow* parent, int id, const wxString& title, const wxString& first,
                         const wxString& second, bool second_chosen) {
  const wxString labels[] = {first, second};
  auto* radio = new wxRadioBox(parent, id, title, wxDefaultPosition, wxDefaultSize, 2, labels, 2,
                               wxRA_SPECIFY_COLS);
  radio->SetSelection(second_chosen ? 1 : 0);
  return radio;
}

}  // namespace

PrintingPreferencesDialog::PrintingPreferencesDialog(wxWindow* parent,
                                                     const spooler::PrinterInfo2& printer)
    : wxDialog(parent, wxID_ANY, printer.printer_name + kPreferencesTitleSuffix,
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      printer_name_(printer.printer_name),
      dev_mode_(printer.dev_mode.value_or(spooler::DevMode{})) {
  auto* content = new wxBoxSizer(wxVERTICAL);
  auto* paper_box = new wxStaticBoxSizer(wxVERTICAL, this, "Paper");
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  paper_ = CodeChoice(this, ID_PAPER, kPapers, dev_mode_.paper_size);
  AddRow(this, grid, "Paper size:", paper_);
  duplex_ = CodeChoice(this, ID_DUPLEX, kDuplexModes, dev_mode_.duplex);
  AddRow(this, grid, "Print on both sides:", duplex_);
  // A stored copy count of 0 or less is shown as 1, the control's minimum, so OK then saves 1.
  copies_ = new wxSpinCtrl(this, ID_COPIES, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxSP_ARROW_KEYS, 1, kMaxCopies, std::max<int>(1, dev_mode_.copies));
  AddRow(this, grid, "Copies:", copies_);
  paper_box->Add(grid, 1, wxEXPAND);
  content->Add(paper_box, 0, wxEXPAND | wxBOTTOM, 5);

  orientation_ = TwoWayChoice(this, ID_ORIENTATION, "Orientation", "Portrait", "Landscape",
                              dev_mode_.orientation == spooler::DMORIENT_LANDSCAPE);
  content->Add(orientation_, 0, wxEXPAND | wxBOTTOM, 5);
  color_ = TwoWayChoice(this, ID_COLOR, "Colour", "Black and white", "Colour",
                        dev_mode_.color == spooler::DMCOLOR_COLOR);
  content->Add(color_, 0, wxEXPAND);
  FinishLayout(this, content);
}

spooler::DevMode PrintingPreferencesDialog::GetDevMode() const {
  spooler::DevMode mode = dev_mode_;
  mode.paper_size = CodeOf(paper_, kPapers, dev_mode_.paper_size);
  mode.duplex = CodeOf(duplex_, kDuplexModes, dev_mode_.duplex);
  mode.copies = static_cast<std::int16_t>(copies_->GetValue());
  mode.orientation = orientation_->GetSelection() == 1 ? spooler::DMORIENT_LANDSCAPE
                                                       : spooler::DMORIENT_PORTRAIT;
  mode.color = color_->GetSelection() == 1 ? spooler::DMCOLOR_COLOR : spooler::DMCOLOR_MONOCHROME;
  // Paper size is compared with the size the dialog started from, so measures kept from an
  // unchanged size stay as they were.
  if (mode.paper_size != dev_mode_.paper_size) {
    // The paper's measures come from its size code.
    mode.paper_length = 0;
    mode.paper_width = 0;
  }
  return mode;
}

bool PrintingPreferencesDialog::TransferDataFromWindow() {
  spooler::PrinterInfo2 current;
  // Reading again picks up fields changed by others since the dialog opened, and they are written
  // back unchanged.
  win::DWORD error = ReadPrinter(printer_name_, &current);
  if (error == 0) {
    current.dev_mode = GetDevMode();
    error = WritePrinter(printer_name_, current);
  }
  if (error != 0) {
    ShowSpoolerError(this, L"The printing preferences could not be saved.", error);
    return false;
  }
  // After a save, later GetDevMode calls compare the paper size with what was written.
  dev_mode_ = *current.dev_mode;
  return true;
}

win::DWORD ShowPrintingPreferences(wxWindow* owner, const std::wstring& printer_name) {
  spooler::PrinterInfo2 printer;
  if (win::DWORD e = ReadPrinter(printer_name, &printer)) return e;
  PrintingPreferencesDialog dialog(owner, printer);
  // The modal result is ignored: OK and Cancel both return 0, since save errors were already shown
  // by the dialog.
  dialog.ShowModal();
  return 0;
}

}  // namespace platform::printui
