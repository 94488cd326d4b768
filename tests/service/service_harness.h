// A state root with the real programs: the spooler, kt3service and the job
// object, for the print service's end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/spooler/spooler.h"
#include "tests/support/temp_root.h"

namespace kttest {

// One virtual printer's configuration: its name and the XML of its actions.
struct PortConfig {
  std::string name;
  std::string actions;
};

std::string WriteFileAction(const std::string& path, bool append = false);
std::string RunProgramAction(const std::string& program, const std::string& parameters);
std::string ReprintAction(const std::string& printer);

// Job data of the given size, different for each seed, so an output shows
// which job it came from and whether any of its bytes were lost or doubled.
std::string Pattern(std::size_t size, unsigned seed);

// How many times the part stands in the text, overlapping ones included.
std::size_t CountOf(const std::string& text, const std::string& part);

class ServiceRoot {
 public:
  // What the root's configuration file holds at the start.
  enum class Configuration {
    kEmpty,          // no ports, written by WriteConfig({})
    kAsInitialised,  // what the root's first initialisation wrote
  };
  // programs: the folder kt3service and ktprint are run from. disk_size:
  // the root on a small file system of that size (TempRoot), where it can
  // be mounted.
  explicit ServiceRoot(std::string programs = BinDir(),
                       Configuration configuration = Configuration::kEmpty,
                       const std::string& disk_size = "");
  ~ServiceRoot();

  const TempRoot& root() const { return root_; }
  std::string Out(const std::string& name) const { return out_ + "/" + name; }
  std::string SpoolFolder() const { return root_.File("spool"); }
  std::string QueueFolder() const { return root_.File("queue"); }

  // Adds the pipe port and the printer of a virtual printer.
  void AddVirtualPrinter(const std::string& name);
  // Adds the printer of a virtual printer on a port the spooler holds.
  void AddPrinterOnPort(const std::string& name, const std::wstring& port);
  void DeleteVirtualPrinter(const std::string& name);
  // Writes the configuration file: these ports, an empty Before list and
  // the After list's actions.
  void WriteConfig(const std::vector<PortConfig>& ports, const std::string& after = "");

  // Starts "kt3service /Foreground" and waits for its start line; the
  // wrapper's words (such as "prlimit --fsize=N") go before the program.
  void StartService(const std::vector<std::string>& wrapper = {});
  // Ends it with SIGTERM and returns its exit code.
  int StopService();
  void KillService();
  pid_t service_pid() const { return pid_; }

  // Prints a file through the spooler client; false when the client failed.
  bool Print(const std::string& printer, const std::string& file, const std::string& document);

  // Plays the despooler up to its send: once ktspoold serves the root (it
  // takes back the jobs left printing when it starts), pauses the printer,
  // so the despooler leaves its jobs alone, queues a job of these bytes and
  // marks it printing, as the despooler does before it connects to the port.
  void QueuePrintingJob(const std::string& printer, const std::string& document,
                        const std::string& bytes);

  // Runs kt3service with the arguments; returns its exit code and output.
  std::pair<int, std::string> RunProgram(const std::vector<std::string>& args);

  // The despooler's process id (0 when none has run).
  pid_t SpoolerPid() const;
  // The jobs the spooler holds for the printer.
  std::vector<platform::spooler::JobInfo2> Jobs(const std::string& printer) const;

  std::string LogText() const;
  // Waits until the log holds the text (true) or the time is up (false).
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until the whole log holds the text count times or more.
  bool WaitForLogCount(const std::string& text, std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until the file exists with the size.
  bool WaitForFile(const std::string& path, std::size_t size,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The files of a folder (names only), sorted.
  static std::vector<std::string> List(const std::string& folder);

 private:
  TempRoot root_;
  std::string programs_;
  std::string out_;
  pid_t pid_ = -1;
  std::size_t log_start_ = 0;
};

}  // namespace kttest
