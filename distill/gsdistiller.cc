#include "distill/gsdistiller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/distill_protocol.h"
#include "common/stringtools.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_access.h"
#include "platform/impersonation.h"
#include "platform/output_actor.h"
#include "platform/output_file.h"
#include "platform/path_walk.h"
#include "platform/process.h"
#include "platform/temp_folder.h"

namespace {

// ---- The conversion ---------------------------------------------------------

std::string Narrow(const std::wstring& text) { return WideToMultiByte(text); }

// Ghostscript treats "%" in an output file name as a page-number format, so
// a literal one is doubled.
std::string OutputFileArgument(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return "-sOutputFile=" + escaped;
}

// An output named relative to the current folder, as the caller meant it:
// the output's folder is reached from "/".
std::wstring AbsoluteOutput(const std::wstring& output) {
  if (output[0] == L'/') return output;
  return MultiByteToWide(std::filesystem::current_path().string()) + L"/" + output;
}

// Ghostscript would read a relative input name that begins with "-" as a
// switch, so every relative name is given with "./" before it.
std::string InputArgument(const std::string& path) {
  return path.empty() || path[0] == '/' ? path : "./" + path;
}

// A folder of this conversion's own where Ghostscript writes: the output's
// folder may be one that every account writes, and Ghostscript opens its
// files by name, following whatever link someone put there meanwhile.
class WorkFolder {
 public:
  bool made() const { return folder_.made(); }
  std::string Pdf() const { return folder_.path() + "/out.pdf"; }
  std::string Messages() const { return folder_.path() + "/messages"; }

 private:
  platform::TempFolder folder_{"kestrune-distill"};
};

// The distiller's log: lines of our own (a failure before or around
// Ghostscript, which has no message of its own for it) and Ghostscript's
// messages. Written into the descriptor the Distiller action gave (see
// common/distill_protocol.h), or else into a new file beside the output,
// made as the job's outputs are and named when the conversion ends. Without
// either it takes nothing.
class OutputLog {
 public:
  OutputLog(const platform::PathParent& at, const std::string& path, platform::OutputActor& actor)
      : at_(at) {
    if (const char* given = std::getenv(kLogDescriptorVariable)) {
      // Only a regular file: anything else the variable named would be no
      // log of ours.
      const int fd = std::atoi(given);
      struct stat st {};
      if (fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file_ = platform::FileHandle(fd);
      return;
    }
    if (!path.empty() && made_.MakeFile(at.folder.get(), platform::LastComponent(path), 0600)) {
      access_ = platform::NewOutputAccess(at, actor);
      file_ = platform::FileHandle(fcntl(made_.fd(), F_DUPFD_CLOEXEC, 0));
    }
  }
  ~OutputLog() {
    if (made_.fd() < 0) return;
    const platform::ServiceIdentityScope as_service;
    platform::GiveAccess(made_.fd(), access_);
    (void)made_.Replace();
  }
  OutputLog(const OutputLog&) = delete;
  OutputLog& operator=(const OutputLog&) = delete;

  void Line(const std::string& line) { Write(line + "\n"); }
  void Write(const std::string& text) {
    if (file_.valid()) (void)platform::WriteFile(file_, text.data(), text.size());
  }
  void Copy(const std::string& path) {
    const platform::FileHandle in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.valid() && file_.valid()) (void)platform::CopyFileBytes(in, file_, false);
  }

 private:
  const platform::PathParent& at_;
  platform::FileAccess access_;
  platform::NewFile made_;
  platform::FileHandle file_;
};

bool NonEmptyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Puts the finished PDF at the output: made as a new file by the account
// the job's outputs are written as, with their access, written whole, and
// only then renamed (by root, as every output) over whatever has the name,
// so a PDF at the output path is always whole and never anyone's but its
// owner's.
bool PlacePdf(const WorkFolder& work, const platform::PathParent& at,
              platform::OutputActor& actor, OutputLog& log) {
  const platform::FileHandle in(open(work.Pdf().c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    log.Line("Cannot read " + work.Pdf() + ": " + std::strerror(errno));
    return false;
  }
  platform::NewFile out;
  if (!actor.Resume() || !out.MakeFile(at.folder.get(), at.name, 0600)) {
    log.Line("Cannot create " + at.name + ": " + std::strerror(errno));
    return false;
  }
  platform::GiveAccess(out.fd(), platform::NewOutputAccess(at, actor));
  actor.Pause();
  const platform::ServiceIdentityScope as_service;
  const win::DWORD copied = platform::CopyFileBytes(in, out.file(), true);
  if (copied != win::ERROR_SUCCESS || !out.Replace()) {
    log.Line("Cannot write " + at.name + ": error " +
             std::to_string(copied != win::ERROR_SUCCESS ? copied : platform::ErrnoToWin32(errno)));
    return false;
  }
  return true;
}

}  // namespace

std::string PdfSettingsFor(const std::wstring& job_options) {
  static const struct {
    const wchar_t* name;
    const char* settings;
  } kSettings[] = {{L"smallest file", "/screen"},
                   {L"standard", "/default"},
                   {L"high quality print", "/printer"},
                   {L"press quality", "/prepress"}};
  const std::wstring name = ToLower(job_options);
  for (const auto& entry : kSettings) {
    if (name == entry.name) return entry.settings;
  }
  return {};
}

std::string GhostscriptPath() {
  for (const char* candidate : {"/usr/bin/gs", "/usr/local/bin/gs"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

int GsFileToPdf(const std::wstring& input, const std::wstring& output_named,
                const std::wstring& job_options) {
  if (input.empty() || output_named.empty()) return 0;
  const std::wstring output = AbsoluteOutput(output_named);
  const std::string target = Narrow(output);
  // The output's folder is reached without following a link or entering a
  // folder another account planted (trusting the job's owner the action
  // names), and everything beside the output is made relative to it.
  const char* job_owner = std::getenv(kJobOwnerVariable);
  const platform::PathTrust trust =
      platform::PathTrust::ForJobOwner(job_owner != nullptr ? job_owner : "");
  platform::OutputActor actor(trust);
  platform::PathParent at;
  if (!platform::OpenPathParent(target, false, &actor, &at)) return -1;
  OutputLog log(at, Narrow(DistillerLogPath(output)), actor);
  // Ghostscript starts as the bridge is, never as the account.
  actor.Pause();

  const std::string gs = GhostscriptPath();
  if (gs.empty()) {
    log.Line("Ghostscript is not installed.");
    return -1;
  }
  const WorkFolder work;
  if (!work.made()) {
    log.Line(std::string("Cannot create a work folder: ") + std::strerror(errno));
    return -1;
  }

  std::vector<std::string> args = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
  if (const std::string settings = PdfSettingsFor(job_options); !settings.empty()) {
    args.push_back("-dPDFSETTINGS=" + settings);
  }
  args.push_back(OutputFileArgument(work.Pdf()));
  args.push_back("-f");
  args.push_back(InputArgument(Narrow(input)));

  platform::StartOptions options;
  options.output_file = work.Messages();
  auto process = platform::Process::Start(gs, args, options);
  if (!process) {
    log.Line("Cannot start " + gs + ", error " + std::to_string(platform::GetLastError()));
    return -1;
  }
  constexpr std::uint64_t kNoLimit = ~0ULL;
  const bool converted = process->WaitForExit(kNoLimit) == platform::Process::WaitResult::kExited &&
                         process->ExitCode() == 0 && NonEmptyFile(work.Pdf());
  log.Copy(work.Messages());
  return converted && PlacePdf(work, at, actor, log) ? 1 : -1;
}
