// DialogController: what the controllers of the action editors' forms
// share. A controller is an event handler that holds its form by value and
// gives it its behaviour; once Attach has put it first in the form's chain
// of event handlers it sees the form's events (OK above all) before the
// form's own handling does. It takes itself off the chain before the form
// goes, as wx requires of every handler pushed onto a window.
#pragma once

#include <wx/event.h>

namespace manager {

template <class Form>
class DialogController : public wxEvtHandler {
 public:
  DialogController(const DialogController&) = delete;
  DialogController& operator=(const DialogController&) = delete;

  Form& Dialog() { return dialog_; }
  int ShowModal() { return dialog_.ShowModal(); }

 protected:
  DialogController() = default;
  ~DialogController() override {
    if (attached_) dialog_.PopEventHandler();
  }

  // Puts the controller first in the created form's chain of handlers.
  void Attach() {
    dialog_.PushEventHandler(this);
    attached_ = true;
  }

  Form dialog_;

 private:
  bool attached_ = false;
};

}  // namespace manager
