// wizard_screenshots FOLDER: walks the create-printer wizard's three pages
// as a person creating a printer would, and writes a PNG of each page into
// FOLDER (wizard_name.png, wizard_driver.png, wizard_actions.png) for a
// person to look at. Run it under a private X server in a state root whose
// spooler has its drivers (scripts/screenshots.sh).
#include <string>

#include "common/actions/reprint.h"
#include "common/actions/writefileout.h"
#include "manager/wizard/create_printer_wizard_controller.h"
#include "tests/manager/support/screenshot_program.h"

namespace {

void Press(wxWizard& wizard, int id) {
  wxWindow* button = wizard.FindWindow(id);
  if (button == nullptr) return;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

// Photographs each page of the wizard on the way to the last.
void PhotographPages(wxDialog& dialog, const std::string& folder) {
  auto* wizard = dynamic_cast<CreatePrinterWizard*>(&dialog);
  if (wizard == nullptr) return;
  wizard->NamePage()->NameText()->SetValue("Front Desk");
  kttest::Photograph(*wizard, folder + "/wizard_name.png");
  Press(*wizard, wxID_FORWARD);
  kttest::Photograph(*wizard, folder + "/wizard_driver.png");
  Press(*wizard, wxID_FORWARD);
  kttest::Photograph(*wizard, folder + "/wizard_actions.png");
}

}  // namespace

int main(int argc, char** argv) {
  return kttest::RunScreenshotProgram(argc, argv, "wizard_screenshots", [](const std::string& folder) {
    kttest::DialogCamera camera([&](wxDialog& dialog) { PhotographPages(dialog, folder); });
    manager::CreatePrinterWizardController wizard(nullptr);
    Actions actions;
    auto write = std::make_shared<WriteFileOut>();
    write->SetPath(L"/srv/archive/?DN?-?SN?.prn");
    actions.Add(write);
    auto reprint = std::make_shared<RePrint>();
    reprint->SetPrinterName(L"Reception");
    actions.Add(reprint);
    wizard.SetActions(actions);
    wizard.RunWizard();
  });
}
