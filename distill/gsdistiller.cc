#include "distill/gsdistiller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/stringtools.h"
#include "distill/pdfdistiller.h"
#include "platform/error.h"
#include "platform/process.h"

namespace {

// ---- The conversion ---------------------------------------------------------

std::string Narrow(const std::wstring& text) { return WideToMultiByte(text); }

// Adds a line of our own to the distiller's log (a failure before or around
// Ghostscript, which has no message of its own for it).
void AppendLog(const std::string& log, const std::string& line) {
  if (log.empty()) return;
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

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

// A relative name that begins with "-" would read as a switch.
std::string InputArgument(const std::string& path) {
  return path.empty() || path[0] == '/' ? path : "./" + path;
}

// Claims the partial file's name: a file left by a conversion that was
// stopped midway is replaced.
bool ClaimPartial(const std::string& partial) {
  for (int round = 0; round < 2; ++round) {
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST || unlink(partial.c_str()) != 0) return false;
  }
  return false;
}

bool NonEmptyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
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

int GsFileToPdf(const std::wstring& input, const std::wstring& output,
                const std::wstring& job_options) {
  if (input.empty() || output.empty()) return 0;
  const std::string log = Narrow(DistillerLogPath(output));
  const std::string partial = Narrow(OutputPartialPath(output));
  const std::string target = Narrow(output);
  if (!log.empty()) unlink(log.c_str());

  const std::string gs = GhostscriptPath();
  if (gs.empty()) {
    AppendLog(log, "Ghostscript is not installed.");
    return -1;
  }
  if (!ClaimPartial(partial)) {
    AppendLog(log, "Cannot create " + partial + ": " + std::strerror(errno));
    return -1;
  }

  std::vector<std::string> args = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
  if (const std::string settings = PdfSettingsFor(job_options); !settings.empty()) {
    args.push_back("-dPDFSETTINGS=" + settings);
  }
  args.push_back(OutputFileArgument(partial));
  args.push_back("-f");
  args.push_back(InputArgument(Narrow(input)));

  platform::StartOptions options;
  options.output_file = log.empty() ? "/dev/null" : log;
  auto process = platform::Process::Start(gs, args, options);
  if (!process) {
    AppendLog(log, "Cannot start " + gs + ", error " + std::to_string(platform::GetLastError()));
    unlink(partial.c_str());
    return -1;
  }
  constexpr std::uint64_t kNoLimit = ~0ULL;
  if (process->WaitForExit(kNoLimit) != platform::Process::WaitResult::kExited ||
      process->ExitCode() != 0 || !NonEmptyFile(partial)) {
    unlink(partial.c_str());
    return -1;
  }
  if (rename(partial.c_str(), target.c_str()) != 0) {
    AppendLog(log, "Cannot rename " + partial + " to " + target + ": " + std::strerror(errno));
    unlink(partial.c_str());
    return -1;
  }
  return 1;
}

