#include "common/actions/distiller.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "common/actions/actionlog.h"
#include "common/actions/outputtrust.h"
#include "common/distill_protocol.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/mangle.h"
#include "common/path.h"
#include "common/stringtools.h"
#include "common/sxp/writer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_access.h"
#include "platform/output_file.h"
#include "platform/path_walk.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/temp_folder.h"
#include "platform/text.h"

namespace {

const SXP::Tag kPath("Path");
const SXP::Tag kSettings("Settings");
const SXP::Tag kTimeout("Timeout");

constexpr const wchar_t* kSourceFile = L"distilleraction";
constexpr int kMinimumTimeout = 10;
// How much of the distiller's log reaches the service log: its first bytes,
// of them at most so many lines that are not empty, and how long a line of
// it may be there.
constexpr std::size_t kLogReadLimit = 64 * 1024;
constexpr std::size_t kLogLineCount = 200;
constexpr std::size_t kLogLineLimit = 1024;

std::string g_bridge_for_testing;
std::chrono::milliseconds g_second{1000};

// The bridge's exit codes with their messages and source lines.
struct ExitMessage {
  int code;
  const wchar_t* text;
  unsigned line;
};
constexpr ExitMessage kExitMessages[] = {
    {kDistillExitUsage, L"Incorrect command line parameters to distill.exe", 135},
    {kDistillExitNoServer, L"Unable to start Acrobat Distiller, check Distiller installed", 138},
    {kDistillExitComException, L"COM Exception while distilling", 141},
    {kDistillExitUnknownException, L"Unknown exception while distilling", 144},
    {kDistillExitInvokeFailed, L"Failure invoking FileToPDF on Distiller, Distiller processes terminated", 148},
    {kDistillExitBadParameters, L"Incorrect parameters to Distiller::FileToPDF", 151},
    {kDistillExitNoPdf, L"Unable to create PDF file, see .LOG file for details", 154},
    {kDistillExitNoFileToPdf, L"Failed getting id's of names", 157},
    {kDistillExitNoDispatch, L"Unable to get IDispatch on Distiller", 160},
    {kDistillExitNoProcessId, L"Unable to get Distiller process id", 163},
    {kDistillExitServerStillRunning, L"Timeout waiting for Distiller to close", 166},
    {kDistillExitNoProcessHandle, L"Unable to get Distiller process handle, Distiller process terminated", 170},
    {kDistillExitServerNotStarted, L"Problem waiting for Distiller to start", 173},
};

std::string BridgeProgram() {
  return g_bridge_for_testing.empty() ? platform::ExecutableDir() + "/distill" : g_bridge_for_testing;
}

// The job-options name: the part of Settings after its last folder
// separator, cut before its first ".".
std::wstring JobOptionsName(const std::wstring& settings) {
  const std::size_t slash = settings.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? settings : settings.substr(slash + 1);
  return name.substr(0, name.find(L'.'));
}

// Identifies a file, so a PDF left over from before is not taken for the
// new one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec mtime = {};
};

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The output's folder, opened once before the bridge starts, without
// following a link another account planted on the way (platform/path_walk.h).
// The output is looked at and removed, and the log made and named, only
// relative to it, never followed: the output's folder may be one that every
// account writes, and a folder there swapped for a link while the bridge
// runs would otherwise lead the service's checks and removals into wherever
// it points. A folder that cannot be reached that way holds
// nothing here. Its steps are taken as the job's outputs' are
// (platform/output_actor.h): the thread may act as the job's account from
// the walk on, until Pause.
class OutputFolder {
 public:
  OutputFolder(const std::string& output, const platform::PathTrust& trust) : actor_(trust) {
    reached_ = platform::OpenPathParent(output, false, &actor_, &at_);
  }

  bool reached() const { return reached_; }
  // The folder (O_PATH); -1 when it was not reached.
  int descriptor() const { return at_.folder.get(); }
  const platform::PathParent& at() const { return at_; }
  platform::OutputActor& actor() { return actor_; }

  // Whether anything but a folder is there under the name.
  bool Holds(const std::string& name) const {
    struct stat st;
    return Stat(name, &st) && !S_ISDIR(st.st_mode);
  }
  // A regular file under the name.
  bool Identify(const std::string& name, FileIdentity* id) const {
    struct stat st;
    if (!Stat(name, &st) || !S_ISREG(st.st_mode)) return false;
    *id = {st.st_dev, st.st_ino, st.st_mtim};
    return true;
  }
  // Root's, as the rename that replaces an output is: the output is
  // overwritten, whoever put a file at its name.
  bool Remove(const std::string& name) {
    const platform::OutputActor::RootScope as_root(&actor_);
    return reached_ && !name.empty() && unlinkat(at_.folder.get(), name.c_str(), 0) == 0;
  }

 private:
  bool Stat(const std::string& name, struct stat* st) const {
    return reached_ && !name.empty() &&
           fstatat(at_.folder.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  platform::OutputActor actor_;
  platform::PathParent at_;
  bool reached_ = false;
};

// One run of the bridge. The bridge makes its work folder, and Ghostscript
// its temporary files, under TMPDIR, which it gets pointed at a folder of
// the action's own. A bridge that ends by itself removes its work folder;
// one stopped at the time-out with SIGKILL cannot. The action outlives it,
// so when the run ends, whatever way the action ends, a bridge still running
// is stopped with its group and then the action's folder goes with all that
// is inside. The folder is made as the thread's account: under Run As the
// bridge works as the account and must write there.
class BridgeRun {
 public:
  BridgeRun() = default;
  ~BridgeRun() { Stop(); }
  BridgeRun(const BridgeRun&) = delete;
  BridgeRun& operator=(const BridgeRun&) = delete;

  // False with the last error set when the bridge cannot start. The bridge
  // writes the distiller's log into log_descriptor (-1: none).
  bool Start(const std::vector<std::string>& args, const std::string& job_owner,
             int log_descriptor) {
    platform::StartOptions options;
    options.new_process_group = true;
    // Under Run As the bridge converts as the account but activates the
    // distiller from the service's store (distill/main.cc).
    options.keep_service_ids = true;
    options.environment = {{kJobOwnerVariable, job_owner},
                           {kLogDescriptorVariable, std::to_string(log_descriptor)}};
    if (log_descriptor >= 0) options.inherited = {log_descriptor};
    // Without a folder of the action's own, the bridge uses the usual one.
    if (temp_.made()) options.environment.emplace_back("TMPDIR", temp_.path());
    process_ = platform::Process::Start(BridgeProgram(), args, options);
    return process_ != nullptr;
  }

  platform::Process& process() { return *process_; }

  // Stops a bridge that outlived the waits, with everything in its group.
  void Stop() {
    if (process_ == nullptr || process_->HasExited()) return;
    (void)process_->SignalGroup(SIGKILL);
    process_->WaitForExit(5000);
  }

 private:
  const platform::TempFolder temp_{"kestrune-bridge"};
  std::unique_ptr<platform::Process> process_;
};


// The distiller's log. The action makes it in the output's folder without a
// name (or under a private name of its own where the file system cannot
// make unnamed files), as the account that writes the job's outputs there;
// the bridge writes it through a descriptor it inherits, and the action
// reads it through its own: the log read is the one the bridge wrote,
// whatever another account put at its name meanwhile. Only once it has
// been read does it take the access of the job's outputs, and then its
// name (root's rename, as for every output), over whatever has the name; a
// log that is not read never gets one.
class BridgeLog {
 public:
  BridgeLog(OutputFolder& folder, const std::wstring& path) {
    if (path.empty() || !folder.reached() ||
        !file_.MakeFile(folder.descriptor(), platform::LastComponent(platform::ToUtf8(path)), 0600)) {
      return;
    }
    access_ = platform::NewOutputAccess(folder.at(), folder.actor());
    // Above the standard handles, which the bridge's start sets apart.
    for_bridge_ = platform::FileHandle(fcntl(file_.fd(), F_DUPFD_CLOEXEC, 3));
  }

  // The descriptor the bridge writes into; -1 for no log.
  int descriptor() const { return for_bridge_.get(); }

  // Copies the log into the service log, then gives it its access and name
  // in the folder. Nothing for no log.
  void CopyAndName() {
    if (!for_bridge_.valid()) return;
    CopyDistillerLog(file_.file());
    if (named_) return;
    const platform::ServiceIdentityScope as_service;
    platform::GiveAccess(file_.fd(), access_);
    named_ = file_.Replace();
  }

 private:
  platform::NewFile file_;
  platform::FileAccess access_;
  platform::FileHandle for_bridge_;
  bool named_ = false;
};

}  // namespace

const SXP::Tag Distiller::kClassTag("Distill");

void Distiller::SetBridgeForTesting(const std::string& program) { g_bridge_for_testing = program; }
void Distiller::SetSecondForTesting(std::chrono::milliseconds second) { g_second = second; }

std::wstring Distiller::DefaultPath() {
  return platform::FromUtf8(platform::RootFile("archive")) + L"/?SN?.PDF";
}

void Distiller::Run(Ijob* job, bool isLast) {
  ActionLog().Write(L"The Distiller action is deprecated and will be removed in the next major version of Kestrune.");
  ActionLog().Write(L"Distiller, creating PDF file.");
  if (timeout_ < kMinimumTimeout) timeout_ = kMinimumTimeout;

  const std::wstring output = CleanPath(ManglePath(path_, job));
  const platform::PathTrust trust = OutputTrust(job, path_);
  CreateFolderTree(output, trust);
  const std::string output_path = platform::ToUtf8(output);
  OutputFolder folder(output_path, trust);
  if (!folder.reached() && platform::GetLastError() == win::ERROR_ACCESS_DENIED) LogOutputRefusal();
  const std::string name = platform::LastComponent(output_path);
  FileIdentity stale;
  bool has_stale = false;
  if (folder.Holds(name)) {
    ActionLog().Error(L"File exists, overwriting: " + output);
    if (!folder.Remove(name)) has_stale = folder.Identify(name, &stale);
  }

  std::vector<std::string> args = {platform::ToUtf8(JobText(job, &Ijob::get_PrintFilePath)), output_path};
  if (!settings_.empty()) args.push_back(platform::ToUtf8(JobOptionsName(settings_)));
  BridgeLog log(folder, DistillerLogPath(output));
  // The bridge starts as the service (or the Run As account), never as the
  // account the job's steps were taken as; it takes its own steps.
  folder.actor().Pause();

  BridgeRun bridge;
  if (!bridge.Start(args, trust.account.name, log.descriptor())) {
    throw Exception(platform::GetLastError(), 109, kSourceFile);
  }

  const std::uint64_t wait_ms = static_cast<std::uint64_t>(timeout_) * g_second.count();
  switch (bridge.process().WaitForExit(wait_ms)) {
    case platform::Process::WaitResult::kExited:
      if (const int code = bridge.process().ExitCode(); code != kDistillExitDone) {
        log.CopyAndName();
        for (const ExitMessage& message : kExitMessages) {
          if (message.code == code) throw Exception(message.text, message.line, kSourceFile);
        }
      }
      break;
    case platform::Process::WaitResult::kFailed:
      throw Exception(platform::GetLastError(), 124, kSourceFile);
    default:
      ActionLog().Error(L"Timeout creating PDF file");
      break;
  }

  // The PDF is renamed into place whole, so its name appearing means done.
  const auto made = [&] {
    FileIdentity now;
    return folder.Identify(name, &now) && !(has_stale && SameFile(now, stale));
  };
  for (int round = 0; round < timeout_ && !made(); ++round) {
    std::this_thread::sleep_for(g_second);
  }
  bridge.Stop();
  // After success the log goes as it came: without a name.
  if (made()) return;
  log.CopyAndName();
  throw Exception(L"Error creating PDF: " + output);
}

namespace {

// The first kLogReadLimit bytes of the distiller's log, read from its start
// whatever the bridge left as the file's offset, each byte looked at once.
std::string ReadLogStart(const platform::FileHandle& log) {
  std::string text(kLogReadLimit, '\0');
  std::size_t got = 0;
  for (ssize_t n; got < text.size() &&
                  (n = pread(log.get(), text.data() + got, text.size() - got, static_cast<off_t>(got))) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// The line that says what was left out: the lines that are not empty (a
// log longer than what was read may hold more of them) and the bytes.
std::wstring LeftOutLine(std::size_t lines, bool all_read, long long bytes, std::size_t used) {
  std::wstring text = L"The rest of the Distiller log file is left out: ";
  if (lines > 0) text += (all_read ? L"" : L"at least ") + std::to_wstring(lines) + L" lines, ";
  return text + std::to_wstring(bytes) + L" bytes after the first " + std::to_wstring(used);
}

}  // namespace

void CopyDistillerLog(const platform::FileHandle& log) {
  if (!log.valid()) return;
  ActionLog().Error(L"Distiller log file created, log content follows:");
  const std::string text = ReadLogStart(log);
  // Copied: the first kLogLineCount lines that are not empty, the last of
  // them ending at byte `used`. The empty lines among them are skipped;
  // those after them are counted in the bytes left out, not in the lines.
  std::size_t copied = 0, used = 0, lines_left = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::size_t length = std::min(end - begin, kLogLineLimit);
    if (length == end - begin && length > 0 && text[end - 1] == '\r') --length;
    if (copied == kLogLineCount) {
      lines_left += length > 0 ? 1 : 0;
    } else {
      if (length > 0) {
        ActionLog().Error(L">> " + MultiByteToWide(text.substr(begin, length)));
        ++copied;
      }
      used = std::min(end + 1, text.size());
    }
    begin = end + 1;
  }
  if (const long long size = platform::FileSize(log); size > static_cast<long long>(used)) {
    ActionLog().Error(LeftOutLine(lines_left, size == static_cast<long long>(text.size()),
                                  size - static_cast<long long>(used), used));
  }
}

void Distiller::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kPath, path_);
  writer.WriteValue(kSettings, settings_);
  writer.WriteIntValue(kTimeout, timeout_);
  writer.EndObject(kClassTag);
}

void Distiller::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kPath)) {
    element.Retrieve(path_);
  } else if (element.IsA(kSettings)) {
    element.Retrieve(settings_);
  } else if (element.IsA(kTimeout)) {
    std::wstring text;
    element.Retrieve(text);
    timeout_ = StringToLong(text);
  }
}
