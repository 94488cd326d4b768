// The wizlaunch program itself, started as a person would start it, without
// a display: its failures then go to standard error alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_root.h"

namespace kttest {
namespace {

namespace fs = std::filesystem;

struct LaunchResult {
  int exit_code = -1;
  std::string output;
};

// Copies the program into `folder` (with the library given, if any) and runs
// it there without a display, with arguments, which it must ignore. A run
// that shows a box after all would wait for a person: it is ended after a
// time far beyond any run that does not.
LaunchResult RunWizLaunchIn(const std::string& folder, const std::string& library,
                            const std::string& arguments = "/id --any 'thing'") {
  fs::create_directories(folder);
  fs::copy_file(BinDir() + "/wizlaunch", folder + "/wizlaunch");
  if (!library.empty()) fs::copy_file(library, folder + "/libktprintui.so");
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 120 '" + folder +
                              "/wizlaunch' " + arguments + " 2>&1";
  LaunchResult run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

class WizLaunchProgramTest : public RootTest {};

TEST_F(WizLaunchProgramTest, WithoutTheLibraryItSaysSoAndExitsWithZero) {
  const LaunchResult run = RunWizLaunchIn(root_.File("alone"), "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("Unable to load library libktprintui.so"), std::string::npos)
      << run.output;
}

TEST_F(WizLaunchProgramTest, WithoutTheEntryItExitsWithTheError) {
  const LaunchResult run = RunWizLaunchIn(root_.File("noentry"),
                                 std::string(KT_PRINTUI_WITHOUT_ENTRY_DIR) + "/libktprintui.so");
  EXPECT_EQ(run.exit_code, 127);
  EXPECT_NE(run.output.find("code:127"), std::string::npos) << run.output;
}

// The toolkit's own options are arguments like any other: naming a display
// that exists gives the program no display, and its failure still goes to
// standard error alone instead of into a box there.
TEST_F(WizLaunchProgramTest, ToolkitOptionsAreIgnoredToo) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display to name";
  const std::string options[] = {std::string("--display=") + display,
                                 std::string("--display ") + display + " --sync --name other"};
  int run_number = 0;
  for (const std::string& arguments : options) {
    SCOPED_TRACE(arguments);
    const LaunchResult run =
        RunWizLaunchIn(root_.File("run" + std::to_string(++run_number)), "", arguments);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("Unable to load library libktprintui.so"), std::string::npos)
        << run.output;
  }
}

}  // namespace
}  // namespace kttest
