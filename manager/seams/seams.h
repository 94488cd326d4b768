// The manager's seams: everything a command shows to or asks of a person, or
// asks of the desktop, goes through these small interfaces.
//
// Command logic (controllers, transactions, checks) is written against them
// and never calls wx directly for these things, so every command runs in a
// test with fakes that record what would have been shown and answer as the
// test says. The program installs the wx adapters once at start; a test
// installs its fakes for its own scope with ScopedSeams.
//
// Invariant: CurrentSeams() always returns a bundle whose every member is
// set. The default bundle (before the program or a test installs its own)
// refuses politely: prompts answer Cancel, choosers choose nothing, sleeping
// sleeps, the shell and the clipboard fail with an Exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ktjob/ilog.h"
#include "platform/winerror.h"

class Settings;

namespace manager {

// ---- Prompts -----------------------------------------------------------------

// The buttons of a message box. kOkStop is OK beside a Stop button, for a
// box that reports on something running and lets the person end it: only
// a press of Stop answers kCancel; Escape and the close box answer kOk, as
// in a box with OK alone.
enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel, kOkStop };
// Its icon.
enum class Icon { kNone, kInformation, kWarning, kError, kQuestion };
// What the person answered.
enum class Answer { kOk, kCancel, kYes, kNo };

// The title the system gives a box that has no caption of its own.
inline constexpr const wchar_t* kUncaptionedTitle = L"Error";
// The label of the Stop button of a kOkStop box.
inline constexpr const wchar_t* kStopLabel = L"&Stop";

struct MessageBoxRequest {
  std::wstring text;
  std::wstring caption;
  Buttons buttons = Buttons::kOk;
  Icon icon = Icon::kNone;
  WindowHandle owner = nullptr;  // the parent window; null: the top window
};

// A file chooser. `wildcard` is in wx's form ("Text files (*.txt)|*.txt").
struct FileRequest {
  enum class Mode { kOpen, kSave };
  Mode mode = Mode::kOpen;
  std::wstring title;
  std::wstring default_folder;
  std::wstring default_file;
  std::wstring wildcard;
  bool overwrite_prompt = true;  // kSave: ask before replacing a file
  WindowHandle owner = nullptr;
};

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  virtual Answer ShowMessage(const MessageBoxRequest& request) = 0;
  // The chosen path; nothing when the person cancelled.
  virtual std::optional<std::wstring> ChooseFile(const FileRequest& request) = 0;
  // A folder chooser; nothing when the person cancelled.
  virtual std::optional<std::wstring> ChooseFolder(const std::wstring& title,
                                                   const std::wstring& default_folder,
                                                   WindowHandle owner) = 0;
};

// ---- Progress ----------------------------------------------------------------

// One open progress dialog; closed when destroyed.
class IProgress {
 public:
  virtual ~IProgress() = default;
  // Moves the bar to `value`; an empty message keeps the one shown.
  virtual void Update(int value, const std::wstring& message = std::wstring()) = 0;
};

class IProgressFactory {
 public:
  virtual ~IProgressFactory() = default;
  // Opens an application-modal progress dialog without a Cancel button.
  virtual std::unique_ptr<IProgress> Open(const std::wstring& title, const std::wstring& message,
                                          int maximum, WindowHandle owner) = 0;
};

// ---- Time --------------------------------------------------------------------

// Every pause of a command (retries, the one-second look at a finished
// progress bar) goes through here, so tests count pauses instead of waiting.
class ISleeper {
 public:
  virtual ~ISleeper() = default;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// ---- Desktop -----------------------------------------------------------------

class IShell {
 public:
  virtual ~IShell() = default;
  // Opens an existing file or folder with the desktop's application for it.
  // Throws Exception when it does not exist or nothing can open it; never
  // runs the file itself as a program.
  virtual void OpenDocument(const std::wstring& path) = 0;
  // Opens a web address in the desktop's browser. Throws Exception on failure.
  virtual void OpenUrl(const std::wstring& address) = 0;
  // Shows the help book at a topic number. Throws Exception with the texts of
  // a help file that cannot be found or shown.
  virtual void ShowHelp(int topic, WindowHandle owner) = 0;
};

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // Puts plain text on the clipboard. Throws Exception when it is not open.
  virtual void SetText(const std::wstring& text) = 0;
};

// ---- Service control ---------------------------------------------------------

// The state of the print service as the manager sees it.
enum class ServiceState { kNotInstalled, kStopped, kStartPending, kRunning, kOther };

class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  virtual ServiceState Query(const std::wstring& service_name) = 0;
  // Asks for the start and returns without waiting for the running state.
  // Throws Exception with a text for the person when the start is refused.
  virtual void Start(const std::wstring& service_name) = 0;
  // Whether the service runs as the local system account (root).
  virtual bool IsLocalSystem(const std::wstring& service_name) = 0;
};

// ---- Configuration file ------------------------------------------------------

// Where a command's configuration comes from and goes to. Every change loads
// the file afresh, changes that copy and saves it (never holding a loaded
// configuration across a dialog).
class IConfigurationStore {
 public:
  virtual ~IConfigurationStore() = default;
  // Settings::Load: raises "Cannot read settings file" and the like.
  virtual void Load(Settings& settings) = 0;
  // Settings::SaveAndNotify: saves, then tells the service to reload.
  virtual void SaveAndNotify(const Settings& settings) = 0;
};

// ---- Checks behind the validators ----------------------------------------------

// Network drives: a path that begins with a drive letter and a colon names
// a drive; the service cannot reach a drive mapped for the person at the
// desktop. Linux has no drive letters, so the system's provider says "not
// remote" for every drive.
class IDriveProvider {
 public:
  virtual ~IDriveProvider() = default;
  // `drive` is the letter and the colon ("X:").
  virtual bool IsRemote(const std::wstring& drive) = 0;
  // The share the drive is mapped to ("\\server\share"); nothing when it
  // cannot be told.
  virtual std::optional<std::wstring> RemoteName(const std::wstring& drive) = 0;
};

// Checks a script's syntax without running any of it.
class IScriptChecker {
 public:
  virtual ~IScriptChecker() = default;
  // Parses `code` in the engine of `language` with the job object visible as
  // "JobInfo". A syntax error raises Exception naming its line and column;
  // an engine that cannot be set up raises the script host's texts.
  virtual void CheckSyntax(const std::wstring& code, const std::wstring& language) = 0;
};

// ---- Logon checks --------------------------------------------------------------

// Whether an account logs on with a password (the Run As editor's check).
// The system's check asks PAM itself when the manager runs as root; anyone
// else cannot read the password database, so it asks the running service
// over its logon check pipe (platform/logon_request.h).
class ILogonCheck {
 public:
  virtual ~ILogonCheck() = default;
  // ERROR_SUCCESS when the logon succeeds; ERROR_SERVICE_NOT_ACTIVE when the
  // check needs the service and it is not running; else the refusal's code
  // (ERROR_LOGON_FAILURE, ERROR_NO_SUCH_DOMAIN, ERROR_ACCESS_DENIED, ...).
  virtual win::DWORD Check(const std::wstring& user, const std::wstring& domain,
                           const std::wstring& password) = 0;
};

// ---- The system's printer dialogs -------------------------------------------

// The platform's printer dialogs (platform/printui): the add-printer-driver
// wizard and the dialogs and test page of one printer.
class IPrinterUi {
 public:
  virtual ~IPrinterUi() = default;
  // Runs the add-printer-driver wizard modally for `owner` and returns when
  // it has closed. Throws Exception when it cannot be started.
  virtual void RunDriverWizard(WindowHandle owner) = 0;
  // A printer command (printui.h's kPrintAction*) on the named printer;
  // returns 0 or the Windows error of what failed. Throws Exception when
  // the dialogs cannot be reached at all.
  virtual std::uint32_t InvokePrinterCommand(WindowHandle owner, std::uint32_t action,
                                             const std::wstring& printer_name) = 0;
};

// ---- The bundle ----------------------------------------------------------------

// Later parts of the manager add their seams here (logon checks, dialogs).
struct Seams {
  IPrompts* prompts = nullptr;
  IProgressFactory* progress = nullptr;
  ISleeper* sleeper = nullptr;
  IShell* shell = nullptr;
  IClipboard* clipboard = nullptr;
  IServiceControl* service_control = nullptr;
  // Defaults: the real configuration file, no network drives, the real
  // script host.
  IConfigurationStore* configuration = nullptr;
  IDriveProvider* drives = nullptr;
  IScriptChecker* scripts = nullptr;
  // Default: PAM as root, else the service's logon check pipe.
  ILogonCheck* logons = nullptr;
  // Default: the platform's library beside the program.
  IPrinterUi* printer_ui = nullptr;
};

// The bundle in force. Members left null by the installer of a bundle fall
// back to the defaults described at the top of this file.
Seams& CurrentSeams();

// Installs `seams` for the life of this object and restores the previous
// bundle afterwards. Only the GUI thread uses the seams.
class ScopedSeams {
 public:
  explicit ScopedSeams(const Seams& seams);
  ~ScopedSeams();
  ScopedSeams(const ScopedSeams&) = delete;
  ScopedSeams& operator=(const ScopedSeams&) = delete;

 private:
  Seams previous_;
};

// The sleeper seam in the form the printer administration's waits take
// (its Sleeper).
std::function<void(std::uint32_t milliseconds)> SeamSleeper();

// The configuration as it is now, loaded through the configuration seam.
Settings LoadConfiguration();

}  // namespace manager
