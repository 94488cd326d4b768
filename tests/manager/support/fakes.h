// Recording fakes of the manager's seams (manager/seams.h).
//
// Each fake records what the command asked for, in order, and answers as the
// test queued. FakeSeams owns one of each and installs them for its own life;
// a fixture holds a FakeSeams member (or derives from SeamsTest) and every
// command it runs reaches the fakes instead of a person or the desktop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manager/seams/seams.h"
#include "tests/support/temp_root.h"

namespace kttest {

// Message boxes and choosers. Answers are taken in queue order. With no
// answer queued, an OK box is answered kOk; any other box fails the test
// (a question the test did not expect) and is answered kCancel, or kNo for a
// Yes/No box; a chooser is cancelled.
class FakePrompts final : public manager::IPrompts {
 public:
  void QueueAnswer(manager::Answer answer) { answers_.push_back(answer); }
  void QueueFile(std::optional<std::wstring> path) { files_.push_back(std::move(path)); }
  void QueueFolder(std::optional<std::wstring> path) { folders_.push_back(std::move(path)); }

  struct FolderRequest {
    std::wstring title;
    std::wstring default_folder;
    WindowHandle owner = nullptr;
  };
  std::vector<manager::MessageBoxRequest> messages;
  std::vector<manager::FileRequest> file_requests;
  // Runs while a file chooser is "open" (what someone else does meanwhile).
  std::function<void()> while_choosing_file;
  std::vector<FolderRequest> folder_requests;

  // The texts of the boxes shown, in order.
  std::vector<std::wstring> MessageTexts() const;

  manager::Answer ShowMessage(const manager::MessageBoxRequest& request) override;
  std::optional<std::wstring> ChooseFile(const manager::FileRequest& request) override;
  std::optional<std::wstring> ChooseFolder(const std::wstring& title,
                                           const std::wstring& default_folder,
                                           WindowHandle owner) override;

 private:
  std::deque<manager::Answer> answers_;
  std::deque<std::optional<std::wstring>> files_;
  std::deque<std::optional<std::wstring>> folders_;
};

// Progress dialogs: every Open, Update and close, in order.
class FakeProgressFactory final : public manager::IProgressFactory {
 public:
  struct Event {
    enum class Kind { kOpen, kUpdate, kClose };
    Kind kind;
    std::wstring title;    // kOpen
    std::wstring message;  // kOpen, kUpdate (empty: unchanged)
    int value = 0;         // kOpen: the maximum; kUpdate: the value
  };
  std::vector<Event> events;
  int open_now = 0;  // dialogs opened and not yet closed

  // The values of the updates, in order.
  std::vector<int> Values() const;
  // The texts shown: each Open's and each Update's that changed the text.
  std::vector<std::wstring> Texts() const;

  std::unique_ptr<manager::IProgress> Open(const std::wstring& title, const std::wstring& message,
                                           int maximum, WindowHandle owner) override;
};

// Records every pause instead of sleeping.
class CountingSleeper final : public manager::ISleeper {
 public:
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::milliseconds Total() const;
  void Sleep(std::chrono::milliseconds duration) override { sleeps.push_back(duration); }
};

// The desktop. With fail_with set, every call throws Exception(fail_with)
// after recording.
class FakeShell final : public manager::IShell {
 public:
  struct HelpRequest {
    int topic;
    WindowHandle owner;
  };
  std::vector<std::wstring> documents;
  std::vector<std::wstring> urls;
  std::vector<HelpRequest> help;
  std::wstring fail_with;

  void OpenDocument(const std::wstring& path) override;
  void OpenUrl(const std::wstring& address) override;
  void ShowHelp(int topic, WindowHandle owner) override;

 private:
  void MaybeFail() const;
};

class FakeClipboard final : public manager::IClipboard {
 public:
  std::optional<std::wstring> text;  // the last text set
  std::wstring fail_with;            // throws Exception(fail_with) when set
  void SetText(const std::wstring& value) override;
};

// Service control with scripted states. Each Query takes the next queued
// state; the last one stays for every later Query (kRunning when nothing was
// queued). Start records the call,
// throws Exception(start_error) when that is set, and otherwise moves the
// service to `state_after_start` when that is set.
class FakeServiceControl final : public manager::IServiceControl {
 public:
  void QueueStates(std::vector<manager::ServiceState> states);
  std::optional<manager::ServiceState> state_after_start;
  std::wstring start_error;
  bool local_system = true;

  int queries = 0;
  std::vector<std::wstring> started;  // the names Start was called with
  std::vector<std::wstring> queried;  // the names Query was called with

  manager::ServiceState Query(const std::wstring& service_name) override;
  void Start(const std::wstring& service_name) override;
  bool IsLocalSystem(const std::wstring& service_name) override { return local_system; }

 private:
  std::deque<manager::ServiceState> states_{manager::ServiceState::kRunning};
};

// The configuration file itself (through the real store), with every save
// counted; the save numbered `fail_save` (1 for the first) throws
// Exception(L"Injected save failure") instead of saving.
class FakeConfigurationStore final : public manager::IConfigurationStore {
 public:
  int saves = 0;
  int fail_save = 0;
  void Load(Settings& settings) override;
  void SaveAndNotify(const Settings& settings) override;
};

// Drive letters: the drives listed in `remote` are network drives mapped to
// the share given.
class FakeDriveProvider final : public manager::IDriveProvider {
 public:
  std::vector<std::pair<std::wstring, std::wstring>> remote;  // {"X:", "\\\\server\\share"}
  bool IsRemote(const std::wstring& drive) override;
  std::optional<std::wstring> RemoteName(const std::wstring& drive) override;
};

// Script checks: records each; throws Exception(fail_with) when that is set.
class FakeScriptChecker final : public manager::IScriptChecker {
 public:
  struct Check {
    std::wstring code;
    std::wstring language;
  };
  std::vector<Check> checks;
  std::wstring fail_with;
  void CheckSyntax(const std::wstring& code, const std::wstring& language) override;
};

// Logon checks: records each; answers ERROR_SUCCESS for the one valid
// account and password (any domain) and `refusal` for anything else.
class FakeLogonCheck final : public manager::ILogonCheck {
 public:
  struct Call {
    std::wstring user;
    std::wstring domain;
    std::wstring password;
  };
  std::vector<Call> calls;
  std::wstring valid_user;
  std::wstring valid_password;
  win::DWORD refusal = 1326;  // ERROR_LOGON_FAILURE
  win::DWORD Check(const std::wstring& user, const std::wstring& domain,
                   const std::wstring& password) override;
};

// One fake of each seam, installed while this object lives.
class FakeSeams {
 public:
  FakeSeams();
  FakeSeams(const FakeSeams&) = delete;
  FakeSeams& operator=(const FakeSeams&) = delete;

  FakePrompts prompts;
  FakeProgressFactory progress;
  CountingSleeper sleeper;
  FakeShell shell;
  FakeClipboard clipboard;
  FakeServiceControl service_control;
  FakeConfigurationStore configuration;
  FakeDriveProvider drives;
  FakeScriptChecker scripts;
  FakeLogonCheck logons;

 private:
  manager::Seams MakeSeams();
  manager::ScopedSeams scope_;
};

// A fixture whose every case runs in its own state root with fake seams.
// Over the seams in force, the real sleeper: for tests against a running
// service, where the printer administration must really wait (for the
// spooler to let go of a printer's last job).
class ScopedRealPauses {
 public:
  ScopedRealPauses() : scope_(WithoutSleeper()) {}

 private:
  static manager::Seams WithoutSleeper() {
    manager::Seams seams = manager::CurrentSeams();
    seams.sleeper = nullptr;  // falls back to the real one
    return seams;
  }
  manager::ScopedSeams scope_;
};

class SeamsTest : public RootTest {
 protected:
  FakeSeams seams_;
};

}  // namespace kttest
