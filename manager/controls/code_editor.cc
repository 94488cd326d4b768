#include "manager/controls/code_editor.h"

namespace {

constexpr int kTabWidth = 4;
constexpr int kLineNumberWidth = 30;
constexpr int kFontPoints = 10;

}  // namespace

CodeEditor::CodeEditor(wxWindow* parent, wxWindowID id, const wxString& name, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxStyledTextCtrl(parent, id, pos, size, style, name) {
  SetLexer(wxSTC_LEX_VBSCRIPT);
  if (parent) SetBackgroundColour(parent->GetBackgroundColour());
  SetTabWidth(kTabWidth);
  SetMarginType(0, wxSTC_MARGIN_NUMBER);
  SetMarginWidth(0, kLineNumberWidth);
  SetMarginWidth(1, 0);
  StyleSetFont(wxSTC_STYLE_DEFAULT, wxFont(wxFontInfo(kFontPoints).FaceName("Courier New")));
  StyleClearAll();
  StyleSetForeground(wxSTC_B_DEFAULT, wxColour("Black"));
  StyleSetForeground(wxSTC_B_COMMENT, wxColour(35, 124, 8));
  StyleSetForeground(wxSTC_B_NUMBER, wxColour("Black"));
  StyleSetForeground(wxSTC_B_KEYWORD, wxColour("Orange"));
  StyleSetForeground(wxSTC_B_STRING, wxColour("Blue"));
  for (int style_number : {wxSTC_B_PREPROCESSOR, wxSTC_B_OPERATOR, wxSTC_B_IDENTIFIER, wxSTC_B_DATE}) {
    StyleSetForeground(style_number, wxColour("Black"));
  }
}
