// wizard_screenshots FOLDER: walks the create-printer wizard's three pages
// as a person creating a printer would, and writes a PNG of each page into
// FOLDER (wizard_name.png, wizard_driver.png, wizard_actions.png), and of
// the whole screen with the help window the first page's Help opened
// (wizard_help.png), for a person to look at. Run it under a private X
// server in a state root whose spooler has its drivers
// (scripts/screenshots.sh).
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/uiaction.h>

#include <string>

#include "common/actions/reprint.h"
#include "common/actions/writefileout.h"
#include "manager/seams/wx_seams.h"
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

// The help window the wizard's Help opens when a person clicks it, where
// it stands by the wizard (centred on the main window, as it opens), as the
// whole screen shows it; then closed.
void PhotographHelp(wxWizard& wizard, const std::string& folder) {
  wizard.CentreOnParent();
  kttest::PumpForPicture();
  if (wxWindow* help = wizard.FindWindow(wxID_HELP)) {
    wxUIActionSimulator hand;
    const wxRect button = help->GetScreenRect();
    hand.MouseMove(button.GetPosition() + button.GetSize() / 2);
    hand.MouseClick();
  }
  kttest::PumpForPicture();
  kttest::CaptureScreen(wxDisplay(0u).GetGeometry(), folder + "/wizard_help.png");
  for (wxWindow* window : wxTopLevelWindows) {
    if (dynamic_cast<wxHtmlHelpFrame*>(window) != nullptr) window->Close();
  }
  kttest::PumpForPicture();
}

// Photographs each page of the wizard on the way to the last.
void PhotographPages(wxDialog& dialog, const std::string& folder) {
  auto* wizard = dynamic_cast<CreatePrinterWizard*>(&dialog);
  if (wizard == nullptr) return;
  wizard->NamePage()->NameText()->SetValue("Front Desk");
  kttest::Photograph(*wizard, folder + "/wizard_name.png");
  PhotographHelp(*wizard, folder);
  Press(*wizard, wxID_FORWARD);
  kttest::Photograph(*wizard, folder + "/wizard_driver.png");
  Press(*wizard, wxID_FORWARD);
  kttest::Photograph(*wizard, folder + "/wizard_actions.png");
}

}  // namespace

int main(int argc, char** argv) {
  return kttest::RunScreenshotProgram(argc, argv, "wizard_screenshots", [](const std::string& folder) {
    const manager::WxSeams seams;
    // The main window the wizard belongs to, behind it.
    auto* main_window = new wxFrame(nullptr, wxID_ANY, "Kestrune Manager", wxDefaultPosition,
                                    wxSize(800, 600));
    main_window->Show();
    kttest::PumpForPicture();
    {
      kttest::DialogCamera camera([&](wxDialog& dialog) { PhotographPages(dialog, folder); });
      manager::CreatePrinterWizardController wizard(main_window);
      Actions actions;
      auto write = std::make_shared<WriteFileOut>();
      write->SetPath(L"/srv/archive/?DN?-?SN?.prn");
      actions.Add(write);
      auto reprint = std::make_shared<RePrint>();
      reprint->SetPrinterName(L"Reception");
      actions.Add(reprint);
      wizard.SetActions(actions);
      wizard.RunWizard();
    }
    main_window->Destroy();
  });
}
