// Pictures of the actions box and the New Action dialog for a person to
// look at: written when KT_SCREENSHOT_DIR names a folder (the test command
// runs under a private X server; ImageMagick's import takes the picture).
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <string>

#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/reprint.h"
#include "common/actions/script.h"
#include "common/actions/writefileout.h"
#include "manager/controls/actions_box.h"
#include "manager/controls/new_action_dialog.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"

namespace kttest {
namespace {

// Takes the screen area of the window.
void Shoot(wxWindow& window, const std::string& name) {
  const char* dir = std::getenv("KT_SCREENSHOT_DIR");
  if (dir == nullptr) return;
  PumpEventsFor(std::chrono::milliseconds(500));
  const wxRect r = window.GetScreenRect();
  const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                              std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                              std::to_string(r.y) + " " + dir + "/" + name;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

class ScreenshotsTest : public SeamsTest {};

TEST_F(ScreenshotsTest, ActionsBoxAndNewActionDialog) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Actions", wxPoint(0, 0));
  auto* box = new ActionsBox(frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(box, 1, wxEXPAND);
  frame->SetSizerAndFit(sizer);

  Actions actions;
  auto write = std::make_shared<WriteFileOut>();
  write->SetPath(L"/var/lib/kestrune/archive/?SN?.prn");
  actions.Add(write);
  auto reprint = std::make_shared<RePrint>();
  reprint->SetPrinterName(L"Office Laser");
  auto conditional = std::make_shared<Conditional>();
  conditional->SetAction(reprint);
  conditional->SetExpression(L"TotalPages > 10");
  actions.Add(conditional);
  auto group = std::make_shared<ActionList>();
  group->SetName(L"Archive copies");
  actions.Add(group);
  actions.Add(std::make_shared<Script>());
  box->SetActions(actions);
  box->List()->SetSelection(1);
  frame->Show();
  Shoot(*frame, "actions_box.png");

  {
    NewActionDialogController chooser(frame);
    chooser.Form().Move(0, 0);
    chooser.Form().Show();
    Shoot(chooser.Form(), "new_action_dialog.png");
    // "Show deprecated actions" ticked, as a person ticks it.
    if (auto* box = dynamic_cast<wxCheckBox*>(
            chooser.Form().FindWindow(NewActionDialog::ID_SHOW_DEPRECATED))) {
      box->SetValue(true);
      wxCommandEvent tick(wxEVT_CHECKBOX, NewActionDialog::ID_SHOW_DEPRECATED);
      tick.SetInt(1);
      tick.SetEventObject(box);
      box->GetEventHandler()->ProcessEvent(tick);
    }
    Shoot(chooser.Form(), "new_action_dialog_deprecated.png");
    chooser.Form().Hide();
  }
  frame->Destroy();
  PumpEvents();
}

}  // namespace
}  // namespace kttest
