// CodeEditor: the styled text control in which scripts are written, set up
// once for VBScript: the VBScript lexer, a fixed-pitch font, line numbers,
// green comments and blue strings. No keyword list is given, so every word
// shows black.
#pragma once

#include <wx/stc/stc.h>

class CodeEditor final : public wxStyledTextCtrl {
 public:
  CodeEditor(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& name = wxEmptyString,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
};
