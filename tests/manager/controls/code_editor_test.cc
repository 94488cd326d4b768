#include "manager/controls/code_editor.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "tests/manager/support/event_pump.h"

namespace kttest {
namespace {

TEST(CodeEditorTest, VBScriptColoursTabsAndMargins) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Script");
  auto* editor = new CodeEditor(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(500, 300), 0x20);
  EXPECT_EQ(editor->GetText(), "");
  EXPECT_EQ(editor->GetLexer(), wxSTC_LEX_VBSCRIPT);
  EXPECT_EQ(editor->GetMarginType(0), wxSTC_MARGIN_NUMBER);
  EXPECT_EQ(editor->GetMarginWidth(0), 30);
  EXPECT_EQ(editor->GetMarginWidth(1), 0);
  EXPECT_EQ(editor->GetTabWidth(), 4);
  EXPECT_EQ(editor->StyleGetForeground(wxSTC_B_COMMENT), wxColour(35, 124, 8));
  EXPECT_EQ(editor->StyleGetForeground(wxSTC_B_STRING), wxColour("Blue"));
  EXPECT_EQ(editor->StyleGetForeground(wxSTC_B_IDENTIFIER), wxColour("Black"));
  EXPECT_EQ(editor->StyleGetSize(wxSTC_B_DEFAULT), 10);

  const wxString text = "' a comment\nx = \"text\"\nIf x Then\n";
  editor->SetText(text);
  editor->Colourise(0, -1);
  EXPECT_EQ(editor->GetStyleAt(0), wxSTC_B_COMMENT);
  EXPECT_EQ(editor->GetStyleAt(text.find("\"text\"") + 1), wxSTC_B_STRING);
  EXPECT_EQ(editor->GetStyleAt(text.find("x =")), wxSTC_B_IDENTIFIER);
  // No keyword list: If and Then are plain words.
  EXPECT_EQ(editor->GetStyleAt(text.find("If")), wxSTC_B_IDENTIFIER);
  EXPECT_EQ(editor->GetStyleAt(text.find("Then")), wxSTC_B_IDENTIFIER);
  frame->Destroy();
  PumpEvents();
}

}  // namespace
}  // namespace kttest
