// A stand-in for distill: "kt_fake_bridge input output [joboptions]". What
// it does comes from the environment the test sets:
//   FAKE_BRIDGE_ARGS      file to write the arguments into, one a line
//   FAKE_BRIDGE_PID       file to write its process id into
//   FAKE_BRIDGE_LOG       text to write as the distiller's log: into the
//                         descriptor the action gives, as the real bridge
//                         does, or else the output with ".LOG" for its
//                         extension
//   FAKE_BRIDGE_PDF_MS    write the PDF (output) after this many ms
//   FAKE_BRIDGE_WORK      make a work folder with a file in it under TMPDIR,
//                         first of all, and write its path into this file;
//                         the folder is left, as by a bridge that is killed
//   FAKE_BRIDGE_SWAP      after the PDF: move this folder aside and put a
//   FAKE_BRIDGE_SWAP_TO   link to that one in its place, as the account
//   FAKE_BRIDGE_AS        "uid:gid", as a job's sender may while the
//                         bridge runs
//   FAKE_BRIDGE_SLEEP_MS  then sleep this long
//   FAKE_BRIDGE_EXIT      then end with this code (default 0)
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/distill_protocol.h"

namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void Sleep(const char* ms) {
  if (ms != nullptr) usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
}

// The account's swap, in a child that drops to it: the bridge itself keeps
// its ids, and a process that changed them could not be checked for leaks
// at its exit.
int SwapFolderForLink(const std::string& folder, const std::string& target, const char* as) {
  unsigned uid = 0, gid = 0;
  if (std::sscanf(as, "%u:%u", &uid, &gid) != 2) return 100;
  const pid_t child = fork();
  if (child == 0) {
    const bool swapped = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                         rename(folder.c_str(), (folder + ".away").c_str()) == 0 &&
                         symlink(target.c_str(), folder.c_str()) == 0;
    _exit(swapped ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0
             ? 0
             : 101;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string output = argv[2];
  if (const char* record = Env("FAKE_BRIDGE_WORK")) {
    const char* tmp = Env("TMPDIR");
    std::string work = std::string(tmp != nullptr ? tmp : "/tmp") + "/fake-work-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) return 102;
    std::ofstream(work + "/out.pdf") << "partial";
    std::ofstream(record) << work;
  }
  if (const char* path = Env("FAKE_BRIDGE_ARGS")) {
    std::ofstream out(path);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  if (const char* path = Env("FAKE_BRIDGE_PID")) std::ofstream(path) << getpid() << "\n";
  if (const char* text = Env("FAKE_BRIDGE_LOG")) {
    if (const char* given = std::getenv(kLogDescriptorVariable)) {
      const int fd = std::atoi(given);
      if (fd > 2 && write(fd, text, std::strlen(text)) < 0) return 103;
    } else {
      const std::size_t slash = output.rfind('/');
      const std::size_t dot = output.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::ofstream(output.substr(0, dot) + ".LOG") << text;
      }
    }
  }
  if (const char* ms = Env("FAKE_BRIDGE_PDF_MS")) {
    Sleep(ms);
    std::ofstream(output) << "%PDF-1.4 fake\n";
  }
  if (const char* folder = Env("FAKE_BRIDGE_SWAP")) {
    const char* target = Env("FAKE_BRIDGE_SWAP_TO");
    const char* as = Env("FAKE_BRIDGE_AS");
    if (target == nullptr || as == nullptr) return 100;
    if (const int failed = SwapFolderForLink(folder, target, as); failed != 0) return failed;
  }
  Sleep(Env("FAKE_BRIDGE_SLEEP_MS"));
  const char* code = Env("FAKE_BRIDGE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
