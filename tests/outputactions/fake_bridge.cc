// A stand-in for distill: "kt_fake_bridge input output [joboptions]". What
// it does comes from the environment the test sets:
//   FAKE_BRIDGE_ARGS      file to write the arguments into, one a line
//   FAKE_BRIDGE_PID       file to write its process id into
//   FAKE_BRIDGE_LOG       text to write as the distiller's log (output with
//                         ".LOG" for its extension)
//   FAKE_BRIDGE_PDF_MS    write the PDF (output) after this many ms
//   FAKE_BRIDGE_SLEEP_MS  then sleep this long
//   FAKE_BRIDGE_EXIT      then end with this code (default 0)
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void Sleep(const char* ms) {
  if (ms != nullptr) usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string output = argv[2];
  if (const char* path = Env("FAKE_BRIDGE_ARGS")) {
    std::ofstream out(path);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  if (const char* path = Env("FAKE_BRIDGE_PID")) std::ofstream(path) << getpid() << "\n";
  if (const char* text = Env("FAKE_BRIDGE_LOG")) {
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      std::ofstream(output.substr(0, dot) + ".LOG") << text;
    }
  }
  if (const char* ms = Env("FAKE_BRIDGE_PDF_MS")) {
    Sleep(ms);
    std::ofstream(output) << "%PDF-1.4 fake\n";
  }
  Sleep(Env("FAKE_BRIDGE_SLEEP_MS"));
  const char* code = Env("FAKE_BRIDGE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
