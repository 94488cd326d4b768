// The manager's start-up and its handling of errors that leave a command.
#pragma once

#include <wx/app.h>

#include <functional>

namespace manager {

class MainFrameController;

// What the start-up left running.
struct StartResult {
  // False: the program ends before its main loop (the user may not run it).
  bool run = false;
  // The main window's controller; null when it could not be made. It lives
  // until the process ends.
  MainFrameController* controller = nullptr;
};

// The start-up: the administrator check (its refusal box and nothing else
// for anyone else), then the main window with its live log, the splash over
// it, and the service check. An error on the way is shown with the log's
// warning box and closes the main window, which ends the program.
StartResult StartManager(const std::function<bool()>& is_administrator);

// Runs `call`; an exception that leaves it is written to the log and shown
// with the log's warning box, and the program goes on.
void ReportingErrors(const std::function<void()>& call);

// An application whose event handlers report their errors (ReportingErrors)
// instead of ending the program.
class ReportingApp : public wxApp {
 public:
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                        wxEvent& event) const override;
  bool OnExceptionInMainLoop() override;
};

}  // namespace manager
