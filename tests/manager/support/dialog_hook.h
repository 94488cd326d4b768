// Answers modal dialogs in tests.
//
// While a DialogHook lives, every wxDialog::ShowModal (message boxes, file
// choosers and the manager's own dialogs alike) is caught before the dialog
// appears: the hook records it and ends it with the id of the first queued
// answer that matches it. A test therefore never blocks on a window.
//
// An answer may first run a callback on the dialog (to fill its controls, as
// a person would). The hook starts the dialog as showing it would (its
// validators copy the settings into the controls), runs the callback, and
// for an answer of wxID_OK lets the validators check and copy back, as the
// OK button does; a refusal is recorded and the dialog ends with
// wxID_CANCEL, since a person would be left looking at the open dialog.
//
// A dialog that no answer matches fails the test and ends with wxID_CANCEL.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kttest {

struct DialogAnswer {
  // Matches dialogs of this class (the run-time class name, for example
  // "wxMessageDialog" or "ActionGroupDialog"); empty matches every class.
  std::string class_name;
  // Matches dialogs whose title contains this text; empty matches every title.
  std::wstring title;
  // The id ShowModal returns (wxID_OK, wxID_CANCEL, wxID_YES, ...).
  int id = wxID_OK;
  // Runs on the dialog before it ends; may be empty.
  std::function<void(wxDialog&)> fill;
};

struct ShownDialog {
  std::string class_name;
  std::wstring title;
  std::wstring message;  // a message box's text; empty for other dialogs
  int result = wxID_CANCEL;
  bool refused_by_validator = false;
};

class DialogHook final : public wxModalDialogHook {
 public:
  DialogHook();
  ~DialogHook() override;

  // Queues an answer; answers are used once, first matching first.
  void Answer(DialogAnswer answer);
  // Shorthand: the next dialog of any class ends with `id`.
  void Answer(int id) { Answer(DialogAnswer{{}, {}, id, {}}); }

  const std::vector<ShownDialog>& Shown() const { return shown_; }
  // Answers queued but never used.
  std::size_t Unused() const { return answers_.size(); }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}

 private:
  std::deque<DialogAnswer> answers_;
  std::vector<ShownDialog> shown_;
};

// Presses the button of this id in `window` (a dialog or a wizard) as a
// person would: its click event starts at the button and goes up to the
// window's handlers. Fails the test when there is no such button.
void PressButton(wxWindow& window, int id);

}  // namespace kttest
