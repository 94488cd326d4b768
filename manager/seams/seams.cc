// The default seams: what a command meets before the program or a test has
// installed its own. They never show anything, so a command that runs
// without seams (a mistake) cannot block on a hidden window.
#include "manager/seams/seams.h"

#include <thread>

#include "common/exception.h"
#include "common/settings.h"
#include "manager/seams/system_seams.h"

namespace manager {
namespace {

// Every message box answers Cancel and every chooser chooses nothing, so a command run without
// installed seams takes its cancel path instead of waiting for a person.
class RefusingPrompts final : public IPrompts {
 public:
  Answer ShowMessage(const MessageBoxRequest&) override { return Answer::kCancel; }
  std::optional<std::wstring> ChooseFile(const FileRequest&) override { return std::nullopt; }
  std::optional<std::wstring> ChooseFolder(const std::wstring&, const std::wstring&,
                                           WindowHandle) override {
    return std::nullopt;
  }
};

class SilentProgress final : public IProgress {
 public:
  void Update(int, const std::wstring&) override {}
};

class SilentProgressFactory final : public IProgressFactory {
 public:
  // Each call hands the caller a new, separately owned progress object whose updates are dropped.
  std::unique_ptr<IProgress> Open(const std::wstring&, const std::wstring&, int,
                                  WindowHandle) override {
    return std::make_unique<SilentProgress>();
  }
};

// Unlike the other defaults, this one really waits, so a retry loop still keeps its pacing.
class RealSleeper final : public ISleeper {
 public:
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

class NoShell final : public IShell {
 public:
  // Each desktop request throws, so the caller's error handling reports the missing desktop
  // instead of doing nothing silently.
  void OpenDocument(const std::wstring&) override { throw Exception(L"No desktop to open a document"); }
  void OpenUrl(const std::wstring&) override { throw Exception(L"No desktop to open a web address"); }
  void ShowHelp(int, WindowHandle) override { throw Exception(L"No desktop to show help"); }
};

class NoClipboard final : public IClipboard {
 public:
  void SetText(const std::wstring&) override { throw Exception(L"The clipboard is not available"); }
};

class NoServiceControl final : public IServiceControl {
 public:
  // Reports the service as not installed, so callers never try to start it; Start throws if asked
  // anyway.
  ServiceState Query(const std::wstring&) override { return ServiceState::kNotInstalled; }
  void Start(const std::wstring&) override { throw Exception(L"The service cannot be started from here"); }
  bool IsLocalSystem(const std::wstring&) override { return false; }
};

// The function-local statics make every call return pointers to the same objects, which live until
// the program ends.
Seams Defaults() {
  static RefusingPrompts prompts;
  static SilentProgressFactory progress;
  static RealSleeper sleeper;
  static NoShell shell;
  static NoClipboard clipboard;
  static NoServiceControl service_control;
  Seams seams{&prompts, &progress, &sleeper, &shell, &clipboard, &service_control};
  seams.configuration = &SystemConfigurationStore();
  seams.drives = &NoNetworkDrives();
  seams.scripts = &SystemScriptChecker();
  seams.logons = &SystemLogonCheck();
  seams.printer_ui = &SystemPrinterUi();
  return seams;
}

// Fills every null member from the defaults, keeping CurrentSeams()'s
// promise that no member is null.
Seams Completed(Seams seams) {
  // A member left null by the caller, say only prompts set, takes the default here; members the
  // caller set are kept.
  const Seams defaults = Defaults();
  if (!seams.prompts) seams.prompts = defaults.prompts;
  if (!seams.progress) seams.progress = defaults.progress;
  if (!seams.sleeper) seams.sleeper = defaults.sleeper;
  if (!seams.shell) seams.shell = defaults.shell;
  if (!seams.clipboard) seams.clipboard = defaults.clipboard;
  if (!seams.service_control) seams.service_control = defaults.service_control;
  if (!seams.configuration) seams.configuration = defaults.configuration;
  if (!seams.drives) seams.drives = defaults.drives;
  if (!seams.scripts) seams.scripts = defaults.scripts;
  if (!seams.logons) seams.logons = defaults.logons;
  if (!seams.printer_ui) seams.printer_ui = defaults.printer_ui;
  return seams;
}

Seams& Current() {
  // Built from the defaults on first use, so CurrentSeams() has every member set even before
  // anything is installed.
  static Seams current = Defaults();
  return current;
}

}  // namespace

Seams& CurrentSeams() { return Current(); }

// The bundle in force is copied before being replaced, so nested scopes each restore their
// predecessor when they end in reverse order.
ScopedSeams::ScopedSeams(const Seams& seams) : previous_(Current()) { Current() = Completed(seams); }

ScopedSeams::~ScopedSeams() { Current() = previous_; }

std::function<void(std::uint32_t milliseconds)> SeamSleeper() {
  // The bundle is looked up on each call, not when SeamSleeper runs, so a wait uses whatever
  // sleeper is installed at that moment.
  return [](std::uint32_t ms) { CurrentSeams().sleeper->Sleep(std::chrono::milliseconds(ms)); };
}

Settings LoadConfiguration() {
  Settings settings;
  // Reads the file afresh into a new Settings each call; Load's exceptions pass to the caller.
  CurrentSeams().configuration->Load(settings);
  return settings;
}

}  // namespace manager
