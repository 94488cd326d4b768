// The small buttons of the manager's dialogs: Insert Field (a job field
// token into a text field), Browse (a file's path into a text field) and
// Help (the help book at a topic). Each finds its target among its parent's
// children by id when it is made, so the target must be made first.
#pragma once

#include <wx/button.h>
#include <wx/textctrl.h>

#include <string>

#include "ktjob/ilog.h"

// Shows the help book at `topic` through the shell seam; throws Exception
// with the help file's texts when it cannot.
void ShowHelp(WindowHandle owner, int topic);

class InsertFieldButton final : public wxButton {
 public:
  InsertFieldButton(wxWindow* parent, wxWindowID id, wxWindowID target_id);

  // Writes the token at the target's insertion point, replacing its
  // selected text. An empty token (a dismissed menu) changes nothing.
  void InsertToken(const std::wstring& token);

 private:
  void OnClick(wxCommandEvent& event);

  wxTextCtrl* target_ = nullptr;
};

class BrowseButton final : public wxButton {
 public:
  // `filter` in the file dialog's form: "Program Files (*.exe)|*.exe".
  BrowseButton(wxWindow* parent, wxWindowID id, wxWindowID target_id, const std::wstring& filter);

 private:
  void OnClick(wxCommandEvent& event);

  wxTextCtrl* target_ = nullptr;
  std::wstring filter_;
};

class HelpButton final : public wxButton {
 public:
  HelpButton(wxWindow* parent, wxWindowID id, int topic);
  int Topic() const { return topic_; }

 private:
  void OnClick(wxCommandEvent& event);

  int topic_;
};
