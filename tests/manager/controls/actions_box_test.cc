#include "manager/controls/actions_box.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/actions/conditional.h"
#include "common/actions/reprint.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"
#include "manager/controls/action_editor_table.h"
#include "manager/controls/new_action_dialog.h"
#include "platform/text.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/fakes.h"

namespace kttest {
namespace {

std::shared_ptr<WriteFileOut> WriteFile(const std::wstring& path) {
  auto action = std::make_shared<WriteFileOut>();
  action->SetPath(path);
  return action;
}

// The list control with its drawing reachable.
class DrawableList final : public ActionListCtrl {
 public:
  using ActionListCtrl::ActionListCtrl;
  using ActionListCtrl::OnDrawBackground;
  using ActionListCtrl::OnDrawItem;
  using ActionListCtrl::OnMeasureItem;
};

// One editor call, as the box made it.
struct EditCall {
  std::wstring name;
  IActionObject* action;
  wxWindow* parent;
  EditFlags* flags;
};

class ActionsBoxTest : public SeamsTest {
 protected:
  ActionsBoxTest() {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Actions");
    box_ = new ActionsBox(frame_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(box_, 1, wxEXPAND);
    frame_->SetSizerAndFit(sizer);
    frame_->Show();
  }
  ~ActionsBoxTest() override { frame_->Destroy(); PumpEvents(); }

  // The box with three Write File actions "/a", "/b", "/c".
  void FillABC() {
    Actions actions;
    for (const wchar_t* path : {L"/a", L"/b", L"/c"}) actions.Add(WriteFile(path));
    box_->SetActions(actions);
  }

  void Click(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(box_->FindWindow(id));
    box_->GetEventHandler()->ProcessEvent(event);
  }

  // The summaries in the box's list, checked to mirror the control's.
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    const auto& mine = box_->GetActions().children();
    const auto& shown = box_->List()->GetActions().children();
    EXPECT_EQ(mine, shown);
    EXPECT_EQ(box_->List()->GetItemCount(), mine.size());
    for (const auto& action : mine) rows.push_back(action->GetSummary());
    return rows;
  }
  int Selected() { return box_->List()->GetSelection(); }

  // An editor that records each call and answers `accept`.
  ActionEditor Recorder(bool accept) {
    return [this, accept](IActionObject& action, wxWindow* parent, EditFlags* flags) {
      edits_.push_back({action.GetName(), &action, parent, flags});
      return accept;
    };
  }
  // The New Action dialog, answered OK on `row` or cancelled.
  void ChooseInNewActionDialog(int row, int id = wxID_OK) {
    hook_.Answer(DialogAnswer{"NewActionDialog", L"New Action", id, [row](wxDialog& dialog) {
                                static_cast<NewActionDialog&>(dialog).List()->SetSelection(row);
                              }});
  }

  DialogHook hook_;
  wxFrame* frame_;
  ActionsBox* box_;
  std::vector<EditCall> edits_;
};

TEST_F(ActionsBoxTest, TheBoxHasItsButtonsAndList) {
  const std::pair<int, const char*> buttons[] = {{10000, "&Add"}, {10001, "&Delete"}, {10002, "&Edit"},
                                                 {10003, "&Up"},  {10004, "D&own"},   {10006, "&Conditional"}};
  for (const auto& [id, label] : buttons) {
    wxWindow* button = box_->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_EQ(button->GetLabel(), label);
    EXPECT_EQ(button->GetName(), "button");
  }
  EXPECT_EQ(box_->List()->GetId(), 10005);
  EXPECT_EQ(box_->List()->GetName(), "wxVListBox");
  EXPECT_TRUE(box_->List()->HasFlag(wxBORDER_SIMPLE));
  EXPECT_GE(box_->List()->GetSize().GetWidth(), 400);
  EXPECT_GE(box_->List()->GetSize().GetHeight(), 250);
  const EditFlags& flags = box_->Flags();
  EXPECT_FALSE(flags.PlainPath || flags.FixedName || flags.IsText || flags.IsXPS);
}

TEST_F(ActionsBoxTest, AddOpensTheChosenTypesEditorAndAppendsOnlyWhatItAccepts) {
  ScopedActionEditors editors(Recorder(true));
  box_->Flags().IsText = true;
  ChooseInNewActionDialog(1);  // "Write File"
  Click(ActionsBox::ID_ADD);
  ASSERT_EQ(edits_.size(), 1u);
  EXPECT_EQ(edits_[0].name, L"Write File");
  EXPECT_EQ(edits_[0].parent, box_);
  EXPECT_EQ(edits_[0].flags, &box_->Flags());
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(box_->GetActions().children()[0].get(), edits_[0].action);  // the sample itself
  EXPECT_EQ(Selected(), 0);

  ChooseInNewActionDialog(0);  // "Reprint", appended and selected
  Click(ActionsBox::ID_ADD);
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(box_->GetActions().children()[1]->GetName(), L"Reprint");
  EXPECT_EQ(Selected(), 1);

  // Cancel in the New Action dialog: no editor; Cancel in the editor: nothing added.
  ChooseInNewActionDialog(0, wxID_CANCEL);
  Click(ActionsBox::ID_ADD);
  EXPECT_EQ(edits_.size(), 2u);
  {
    ScopedActionEditors refusing(Recorder(false));
    ChooseInNewActionDialog(3);
    Click(ActionsBox::ID_ADD);
  }
  EXPECT_EQ(edits_.size(), 3u);
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(hook_.Unused(), 0u);
}

TEST_F(ActionsBoxTest, AnActionWithoutAnEditorIsNotAdded) {
  ChooseInNewActionDialog(1);
  Click(ActionsBox::ID_ADD);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(ActionsBoxTest, OnAnEmptyListOnlyAddDoesAnything) {
  ScopedActionEditors editors(Recorder(true), [this](Conditional&, wxWindow*) {
    edits_.push_back({L"condition", nullptr, nullptr, nullptr});
  });
  for (int id : {ActionsBox::ID_DELETE, ActionsBox::ID_EDIT, ActionsBox::ID_UP, ActionsBox::ID_DOWN,
                 ActionsBox::ID_CONDITIONAL}) {
    Click(id);
  }
  EXPECT_TRUE(edits_.empty());
  EXPECT_TRUE(Rows().empty());
  ChooseInNewActionDialog(2);
  Click(ActionsBox::ID_ADD);
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Selected(), 0);
}

TEST_F(ActionsBoxTest, DeleteUpAndDownFollowTheSelectionRules) {
  struct Case {
    const char* what;
    int selected;  // before the click; -1: none
    int button;
    std::vector<std::wstring> rows;
    int selected_after;
  };
  const Case cases[] = {
      {"delete first", 0, ActionsBox::ID_DELETE, {L"/b", L"/c"}, 0},
      {"delete middle", 1, ActionsBox::ID_DELETE, {L"/a", L"/c"}, 0},
      {"delete last", 2, ActionsBox::ID_DELETE, {L"/a", L"/b"}, 1},
      {"delete nothing", -1, ActionsBox::ID_DELETE, {L"/a", L"/b", L"/c"}, -1},
      {"up first", 0, ActionsBox::ID_UP, {L"/a", L"/b", L"/c"}, 0},
      {"up middle", 1, ActionsBox::ID_UP, {L"/b", L"/a", L"/c"}, 0},
      {"up nothing", -1, ActionsBox::ID_UP, {L"/a", L"/b", L"/c"}, -1},
      {"down last", 2, ActionsBox::ID_DOWN, {L"/a", L"/b", L"/c"}, 2},
      {"down first", 0, ActionsBox::ID_DOWN, {L"/b", L"/a", L"/c"}, 1},
      {"down nothing", -1, ActionsBox::ID_DOWN, {L"/a", L"/b", L"/c"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillABC();
    box_->List()->SetSelection(c.selected);
    Click(c.button);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Selected(), c.selected_after);
  }
  // Deleting the only row leaves no selection.
  Actions one;
  one.Add(WriteFile(L"/only"));
  box_->SetActions(one);
  box_->List()->SetSelection(0);
  Click(ActionsBox::ID_DELETE);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Selected(), wxNOT_FOUND);
}

TEST_F(ActionsBoxTest, EditAndDoubleClickEditTheSelectedActionInPlace) {
  ScopedActionEditors editors([this](IActionObject& action, wxWindow* parent, EditFlags* flags) {
    edits_.push_back({action.GetName(), &action, parent, flags});
    static_cast<WriteFileOut&>(action).SetPath(L"/edited");
    return false;  // the result does not matter: the object is shared
  });
  FillABC();
  box_->List()->SetSelection(1);
  Click(ActionsBox::ID_EDIT);
  ASSERT_EQ(edits_.size(), 1u);
  EXPECT_EQ(edits_[0].action, box_->GetActions().children()[1].get());
  EXPECT_EQ(edits_[0].flags, &box_->Flags());
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"/a", L"/edited", L"/c"}));
  EXPECT_EQ(Selected(), 1);

  box_->List()->SetSelection(2);
  wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, ActionsBox::ID_LIST);
  dclick.SetEventObject(box_->List());
  dclick.SetInt(2);
  box_->List()->GetEventHandler()->ProcessEvent(dclick);
  ASSERT_EQ(edits_.size(), 2u);
  EXPECT_EQ(edits_[1].action, box_->GetActions().children()[2].get());
}

TEST_F(ActionsBoxTest, ConditionalWrapsUnwrapsAndNeverWrapsTwice) {
  std::wstring answer;  // what the fake condition editor leaves as the expression
  int opened = 0;
  ScopedActionEditors editors(Recorder(true), [&](Conditional& conditional, wxWindow* parent) {
    ++opened;
    EXPECT_EQ(parent, box_);
    conditional.SetExpression(answer);
  });
  FillABC();
  const IActionObject* b = box_->GetActions().children()[1].get();

  // A new condition cancelled: unwrapped again, the same object.
  box_->List()->SetSelection(1);
  Click(ActionsBox::ID_CONDITIONAL);
  EXPECT_EQ(box_->GetActions().children()[1].get(), b);

  // With an expression: wrapped, the summary gains the condition.
  answer = L"TotalPages > 1";
  Click(ActionsBox::ID_CONDITIONAL);
  auto wrapped = std::dynamic_pointer_cast<Conditional>(box_->GetActions().children()[1]);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->Action().get(), b);
  EXPECT_EQ(Rows()[1], L"/b\n   If TotalPages > 1");
  EXPECT_EQ(Selected(), 1);

  // Again: the same Conditional is edited, not wrapped a second time.
  answer = L"TotalPages > 2";
  Click(ActionsBox::ID_CONDITIONAL);
  EXPECT_EQ(box_->GetActions().children()[1], wrapped);
  EXPECT_EQ(wrapped->Expression(), L"TotalPages > 2");

  // Clearing the expression removes the condition.
  answer.clear();
  Click(ActionsBox::ID_CONDITIONAL);
  EXPECT_EQ(box_->GetActions().children()[1].get(), b);
  EXPECT_EQ(opened, 4);
}

TEST_F(ActionsBoxTest, StructuralChangesStayInTheBoxWhileInPlaceEditsReachTheCallersList) {
  ScopedActionEditors editors([](IActionObject& action, wxWindow*, EditFlags*) {
    static_cast<WriteFileOut&>(action).SetPath(L"/changed");
    return true;
  });
  Actions callers;
  for (const wchar_t* path : {L"/a", L"/b"}) callers.Add(WriteFile(path));
  box_->SetActions(callers);
  box_->List()->SetSelection(0);
  Click(ActionsBox::ID_EDIT);
  Click(ActionsBox::ID_DOWN);
  Click(ActionsBox::ID_DELETE);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"/b"}));
  // The caller's list (a dialog cancelled: GetActions not read back).
  ASSERT_EQ(callers.size(), 2u);
  EXPECT_EQ(callers.children()[0]->GetSummary(), L"/changed");
  EXPECT_EQ(callers.children()[1]->GetSummary(), L"/b");
}

TEST_F(ActionsBoxTest, EditRulesOfTheTypesWithoutADialogOfTheirOwn) {
  EditFlags flags;
  ThrowException exception;
  Conditional empty;
  WriteFileOut write;
  // No editor registered for the type: nothing opens.
  EXPECT_FALSE(EditAction(write, box_, &flags));
  EXPECT_TRUE(EditAction(exception, box_, &flags));
  EXPECT_TRUE(EditAction(empty, box_, &flags));
  ScopedActionEditors editors(Recorder(false));
  EXPECT_TRUE(EditAction(exception, box_, &flags));
  Conditional wrapping;
  wrapping.SetAction(std::make_shared<WriteFileOut>());
  EXPECT_FALSE(EditAction(wrapping, box_, &flags));  // the wrapped action's editor answered
  ASSERT_EQ(edits_.size(), 1u);
  EXPECT_EQ(edits_[0].action, wrapping.Action().get());
  EXPECT_EQ(edits_[0].flags, &flags);
}

// Draws one row of the list into a bitmap.
wxImage DrawRow(DrawableList& list, std::size_t n, int width) {
  const int height = list.OnMeasureItem(n);
  wxBitmap bitmap(width, height, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(200, 200, 200)));  // stands for the list's own background
    dc.Clear();
    const wxRect rect(0, 0, width, height);
    list.OnDrawBackground(dc, rect, n);
    list.OnDrawItem(dc, rect, n);
  }
  return bitmap.ConvertToImage();
}

// Saves a picture for a person to look at, when KT_SCREENSHOT_DIR names a folder.
void SaveForLooking(const wxImage& image, const std::string& name) {
  const char* dir = std::getenv("KT_SCREENSHOT_DIR");
  if (dir == nullptr) return;
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  image.SaveFile(std::string(dir) + "/" + name, wxBITMAP_TYPE_PNG);
}

bool IsColour(const wxImage& image, int x, int y, unsigned char r, unsigned char g, unsigned char b) {
  return image.GetRed(x, y) == r && image.GetGreen(x, y) == g && image.GetBlue(x, y) == b;
}

TEST_F(ActionsBoxTest, RowsAre34PixelsAndTheSelectionIsBlueFromTheIconSquareOn) {
  auto* list = new DrawableList(frame_, wxID_ANY);
  Actions actions;
  actions.Add(WriteFile(L"/a"));
  auto conditional = std::make_shared<Conditional>();
  conditional->SetAction(std::make_shared<RePrint>());
  conditional->SetExpression(L"x");
  actions.Add(conditional);
  list->SetActions(actions);
  list->SetSelection(1);
  EXPECT_EQ(list->OnMeasureItem(0), 34);

  const int width = 300;
  const wxImage plain = DrawRow(*list, 0, width);
  const wxImage selected = DrawRow(*list, 1, width);
  SaveForLooking(plain, "row_plain.png");
  SaveForLooking(selected, "row_selected.png");
  // Right of the icon square: white, or blue when selected; the square keeps
  // the ground it had.
  EXPECT_TRUE(IsColour(plain, 35, 1, 255, 255, 255));
  EXPECT_TRUE(IsColour(selected, 35, 1, 0, 0, 255));
  EXPECT_TRUE(IsColour(selected, width - 2, 32, 0, 0, 255));  // the very corner is smoothed
  EXPECT_TRUE(IsColour(selected, 33, 0, 200, 200, 200));
  EXPECT_TRUE(IsColour(plain, 33, 0, 200, 200, 200));
  // The selected row's text is white on blue: some white pixels right of the icon.
  int white = 0;
  for (int x = 41; x < width; ++x) {
    for (int y = 0; y < 34; ++y) white += selected.GetRed(x, y) > 200 && selected.GetGreen(x, y) > 200;
  }
  EXPECT_GT(white, 20);
  // Nothing is drawn for a row past the list's end.
  const wxImage past = DrawRow(*list, 5, width);
  EXPECT_TRUE(IsColour(past, 35, 17, 255, 255, 255));
}

}  // namespace
}  // namespace kttest
