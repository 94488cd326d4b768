#include "manager/controls/new_action_dialog.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include <set>

#include "manager/controls/buttons.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"

namespace kttest {
namespace {

const std::vector<std::wstring> kTypes = {L"Reprint",     L"Write File", L"Load Balancing", L"Failover",
                                          L"Action Group", L"Run Program", L"Script",       L"Send Mail",
                                          L"Accumulate",   L"Run As User"};

std::vector<std::wstring> Names(const Actions& actions) {
  std::vector<std::wstring> names;
  for (const auto& action : actions.children()) names.push_back(action->GetName());
  return names;
}

class NewActionDialogTest : public SeamsTest {
 protected:
  NewActionDialogTest() : frame_(new wxFrame(nullptr, wxID_ANY, "Owner")) { frame_->Show(); }
  ~NewActionDialogTest() override {
    frame_->Destroy();
    PumpEvents();
  }
  void Tick(NewActionDialogController& controller, bool on) {
    auto* check = dynamic_cast<wxCheckBox*>(controller.Form().FindWindow(NewActionDialog::ID_SHOW_DEPRECATED));
    ASSERT_NE(check, nullptr);
    check->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, NewActionDialog::ID_SHOW_DEPRECATED);
    event.SetInt(on ? 1 : 0);
    event.SetEventObject(check);
    check->GetEventHandler()->ProcessEvent(event);
  }
  wxFrame* frame_;
};

TEST_F(NewActionDialogTest, OpensWithTheTenCurrentTypesAndTheFirstSelected) {
  NewActionDialogController controller(frame_);
  NewActionDialog& form = controller.Form();
  EXPECT_EQ(form.GetTitle(), "New Action");
  EXPECT_EQ(form.GetId(), 10000);
  EXPECT_EQ(form.GetName(), "dialog");
  EXPECT_TRUE(form.HasFlag(wxRESIZE_BORDER));
  EXPECT_EQ(Names(controller.GetSamples()), kTypes);
  EXPECT_EQ(controller.GetSelection(), 0);
  EXPECT_TRUE(form.List()->ShowDescriptions());
  EXPECT_EQ(form.List()->GetActions().children(), controller.GetSamples().children());
  EXPECT_EQ(form.List()->GetItemCount(), 10u);
  // Tall enough for every row without scrolling.
  EXPECT_EQ(form.List()->GetMinSize().GetHeight(), 34 * 10 + 14);
  EXPECT_GE(form.List()->GetSize().GetHeight(), 354);

  auto* check = dynamic_cast<wxCheckBox*>(form.FindWindow(NewActionDialog::ID_SHOW_DEPRECATED));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetLabel(), "&Show deprecated actions");
  EXPECT_FALSE(check->GetValue());
  EXPECT_EQ(check->GetToolTipText(), "Select to show obsolete actions");
  EXPECT_NE(form.FindWindow(wxID_OK), nullptr);
  EXPECT_NE(form.FindWindow(wxID_CANCEL), nullptr);
  auto* help = dynamic_cast<HelpButton*>(form.FindWindow(NewActionDialog::ID_HELP));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->Topic(), 110);
}

TEST_F(NewActionDialogTest, ShowDeprecatedAddsTheDistillerWithNewSamples) {
  NewActionDialogController controller(frame_);
  ActionListCtrl& list = *controller.Form().List();
  const wxSize size = list.GetSize();
  controller.Form().List()->SetSelection(3);
  const std::set<IActionObject*> first = [&] {
    std::set<IActionObject*> objects;
    for (const auto& a : controller.GetSamples().children()) objects.insert(a.get());
    return objects;
  }();

  Tick(controller, true);
  std::vector<std::wstring> with_distiller = kTypes;
  with_distiller.insert(with_distiller.begin() + 5, L"Distiller");
  EXPECT_EQ(Names(controller.GetSamples()), with_distiller);
  EXPECT_EQ(controller.Form().List()->GetItemCount(), 11u);
  EXPECT_EQ(controller.GetSelection(), 0);
  for (const auto& a : controller.GetSamples().children()) EXPECT_EQ(first.count(a.get()), 0u);
  // As wide as before: the first fill made it wide enough for the
  // Distiller's description.
  EXPECT_EQ(list.GetSize().GetWidth(), size.GetWidth());
  EXPECT_GE(size.GetWidth(), list.ContentWidth());

  Tick(controller, false);
  EXPECT_EQ(Names(controller.GetSamples()), kTypes);
}

// With the deprecated type the list has eleven rows: each shows whole, with
// nothing to scroll for (the eleventh was cut in half, and GTK showed no
// scroll bar for it until the pointer came by). Clearing the box again
// keeps the dialog as large as it now is.
TEST_F(NewActionDialogTest, WithTheDeprecatedTypeEveryRowShowsWhole) {
  NewActionDialogController controller(frame_);
  NewActionDialog& form = controller.Form();
  ActionListCtrl& list = *form.List();
  form.Show();
  ASSERT_TRUE(PumpEventsUntil([&] { return list.IsShownOnScreen(); }));
  const wxSize ten_rows = form.GetSize();

  Tick(controller, true);
  ASSERT_EQ(list.GetItemCount(), 11u);
  const auto whole = [&] {
    return list.GetClientSize().GetHeight() >= 11 * ActionListCtrl::kRowHeight;
  };
  EXPECT_TRUE(PumpEventsUntil(whole, std::chrono::seconds(5)))
      << "the list shows " << list.GetClientSize().GetHeight() << " pixels of "
      << 11 * ActionListCtrl::kRowHeight;
  EXPECT_EQ(list.GetVisibleRowsBegin(), 0u);
  EXPECT_EQ(list.GetVisibleRowsEnd(), 11u);
  EXPECT_GT(form.GetSize().GetHeight(), ten_rows.GetHeight());
  EXPECT_EQ(form.GetSize().GetWidth(), ten_rows.GetWidth());

  const wxSize eleven_rows = form.GetSize();
  Tick(controller, false);
  PumpEvents();
  EXPECT_EQ(form.GetSize(), eleven_rows);
  form.Hide();
}

TEST_F(NewActionDialogTest, EachOpeningMakesNewSamplesAndATakenOneOutlivesTheDialog) {
  ActionPtr taken;
  IActionObject* second_first = nullptr;
  {
    NewActionDialogController controller(frame_);
    taken = controller.GetSamples().children()[1];
  }
  {
    NewActionDialogController controller(frame_);
    second_first = controller.GetSamples().children()[1].get();
    EXPECT_NE(second_first, taken.get());
  }
  EXPECT_EQ(taken.use_count(), 1);
  EXPECT_EQ(taken->GetName(), L"Write File");
}

TEST_F(NewActionDialogTest, ADoubleClickedRowEndsTheDialogAsOk) {
  NewActionDialogController controller(frame_);
  controller.Form().CallAfter([&] {
    ActionListCtrl* list = controller.Form().List();
    list->SetSelection(4);
    wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, NewActionDialog::ID_LIST);
    dclick.SetEventObject(list);
    dclick.SetInt(4);
    list->GetEventHandler()->ProcessEvent(dclick);
  });
  EXPECT_EQ(controller.ShowModal(), wxID_OK);
  EXPECT_EQ(controller.GetSelection(), 4);
}

}  // namespace
}  // namespace kttest
