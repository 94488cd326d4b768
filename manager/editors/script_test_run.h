// A test run of a Script action's scripts in the manager, as the script
// editor's Run tool starts it: a job object is made by its ProgID
// ("ktjob.job"), the test-fields script fills it, then the script itself
// runs on it, both in the real engine of the action's language. The job's
// log lines appear as message boxes (ConsoleLog), each with a Stop button
// that stops the run as the run window's Stop does: a script that logs
// without end can always be ended from the box in front of the person.
// Nothing else is touched — no setting, no configuration, no log file.
//
// The scripts run on a thread of their own, so the window stays alive and a
// person can stop a script that never ends: Stop interrupts the engine at
// its next statement or loop turn, and a script not yet begun does not run.
// Every message box the run shows (the log's lines, the failures) is shown
// by the GUI thread, in order, while the run's thread waits for it to be
// closed; the GUI thread shows them when it calls ServeRequests or Finish.
//
// Failures:
//   - no job object: "The test run cannot start: ..." and nothing runs;
//   - the fields script fails: "Error running fields script, use the fields
//     button to diagnose" + two line ends + the script host's text; the
//     script itself still runs;
//   - the script itself fails: the script host's text alone;
//   - stopped: the engine's text ("The script was stopped before its
//     end."), and nothing more runs.
// Failure boxes have no owner, the caption "Error" and the warning icon.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ktjob/ilog.h"

class Ijob;
class ScriptSite;

namespace manager {

// The prefix of the box of a failed fields script.
inline constexpr const wchar_t* kFieldsScriptFailed =
    L"Error running fields script, use the fields button to diagnose\n\n";

struct ScriptTestScripts {
  std::wstring fields;    // the test-fields script, run first
  std::wstring code;      // the script under test
  std::wstring language;  // the engine of both ("VBScript")
};

class ScriptTestRun {
 public:
  // Starts the run; `owner` is the window the log's boxes belong to.
  ScriptTestRun(ScriptTestScripts scripts, WindowHandle owner);
  // Stops the run and finishes it (GUI thread).
  ~ScriptTestRun();
  ScriptTestRun(const ScriptTestRun&) = delete;
  ScriptTestRun& operator=(const ScriptTestRun&) = delete;

  // Any thread.
  void Stop();
  bool Stopped();
  bool Finished();

  // GUI thread: shows the boxes the run waits on, if any, and returns.
  void ServeRequests();
  // GUI thread: serves the run until its thread has ended.
  void Finish();

 private:
  class BoxLog;

  void Body();
  // Runs one script in a site of its own that Stop can reach.
  void RunScript(const std::wstring& text, Ijob* job);
  // Shows a box from the run's thread and waits until it was closed.
  void ShowOnGuiThread(std::function<void()> show);
  void ShowFailure(const std::wstring& text);

  const ScriptTestScripts scripts_;
  const WindowHandle owner_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  struct Request {
    std::function<void()> show;
    bool done = false;
  };
  std::deque<Request*> requests_;
  bool stopped_ = false;
  bool finished_ = false;
  ScriptSite* running_ = nullptr;  // the site of the script running now

  std::thread thread_;  // last: it starts when everything above is ready
};

}  // namespace manager
