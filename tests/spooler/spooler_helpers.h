// Small helpers shared by the spooler tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "platform/spooler/confirmation.h"
#include "platform/spooler/remote.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait.h"

namespace kttest {

namespace sp = platform::spooler;

inline const std::wstring kPipePrefix = L"\\\\.\\pipe\\com.kestrune.port\\";

// Adds a port of the local monitor (when it is missing) and a printer on it.
inline void AddPrinterOn(const std::wstring& name, const std::wstring& port,
                         const std::wstring& driver = L"Generic Raw Passthrough") {
  win::DWORD error = sp::AddPortEx(port, sp::kLocalPortMonitor);
  ASSERT_TRUE(error == 0 || error == win::ERROR_INVALID_PARAMETER) << error;
  sp::PrinterInfo2 info;
  info.printer_name = name;
  info.port_name = port;
  info.driver_name = driver;
  info.print_processor = sp::kPrintProcessor;
  info.attributes = sp::PRINTER_ATTRIBUTE_QUEUED | sp::PRINTER_ATTRIBUTE_RAW_ONLY;
  sp::PrinterHandle handle = nullptr;
  ASSERT_EQ(sp::AddPrinter(info, &handle), 0u);
  sp::ClosePrinter(handle);
}

// An open printer closed at scope end.
class OpenedPrinter {
 public:
  explicit OpenedPrinter(const std::wstring& name,
                         std::uint32_t access = sp::PRINTER_ALL_ACCESS) {
    sp::PrinterDefaults defaults;
    defaults.desired_access = access;
    error_ = sp::OpenPrinter(name, &handle_, defaults);
  }
  ~OpenedPrinter() {
    if (handle_ != nullptr) sp::ClosePrinter(handle_);
  }
  sp::PrinterHandle get() const { return handle_; }
  win::DWORD error() const { return error_; }

 private:
  sp::PrinterHandle handle_ = nullptr;
  win::DWORD error_ = 0;
};

// Pauses the printer, so that what is printed to it stays queued.
inline void PausePrinter(const std::wstring& name) {
  OpenedPrinter p(name);
  ASSERT_EQ(sp::SetPrinterCommand(p.get(), sp::PRINTER_CONTROL_PAUSE), 0u);
}

// Starts and ends a document without data on an open printer; returns the
// job id (0 on failure).
inline win::DWORD EmptyDocument(sp::PrinterHandle printer, const std::wstring& document) {
  sp::DocInfo1 doc;
  doc.document_name = document;
  win::DWORD job = 0;
  EXPECT_EQ(sp::StartDocPrinter(printer, doc, &job), 0u);
  EXPECT_EQ(sp::EndDocPrinter(printer), 0u);
  return job;
}

// Prints bytes as one document of one page; returns the job id (0 on failure).
inline win::DWORD PrintBytes(const std::wstring& printer, const std::string& bytes,
                             const std::wstring& document = L"doc", bool paused = false) {
  OpenedPrinter p(printer);
  EXPECT_EQ(p.error(), 0u);
  sp::DocInfo1 doc;
  doc.document_name = document;
  win::DWORD job = 0;
  EXPECT_EQ(sp::StartDocPrinter(p.get(), doc, &job), 0u);
  if (paused) {
    EXPECT_EQ(sp::SetJobCommand(p.get(), job, sp::JOB_CONTROL_PAUSE), 0u);
  }
  EXPECT_EQ(sp::StartPagePrinter(p.get()), 0u);
  EXPECT_EQ(sp::WritePrinter(p.get(), bytes.data(), bytes.size(), nullptr), 0u);
  EXPECT_EQ(sp::EndPagePrinter(p.get()), 0u);
  EXPECT_EQ(sp::EndDocPrinter(p.get()), 0u);
  return job;
}

// Serves a pipe port as the print service does; the error number of the
// creation.
inline win::DWORD ServePipePort(const std::wstring& port,
                                std::unique_ptr<platform::PipeServer>* server) {
  platform::PipeOptions options;
  options.access = platform::PipeAccess::LocalUsers;
  return platform::PipeServer::Create(port, options, server);
}

// Reads what the connected client sends until a read fails (the last error
// tells why: ERROR_BROKEN_PIPE when the client closed its end).
inline std::string ReceiveAll(platform::PipeServer& server) {
  std::string received;
  std::vector<char> buffer(1 << 16);
  std::size_t count = 0;
  while (server.connection()->Read(buffer.data(), buffer.size(), &count)) {
    received.append(buffer.data(), count);
  }
  return received;
}

// Confirms the job the connected client sent, as the print service does
// once the job is safe.
inline void Confirm(platform::PipeServer& server, std::size_t size) {
  EXPECT_TRUE(sp::SendConfirmation(*server.connection(), sp::Verdict::kTaken, size));
}

inline std::vector<sp::JobInfo2> Jobs(const std::wstring& printer) {
  OpenedPrinter p(printer);
  std::vector<sp::JobInfo2> jobs;
  (void)sp::EnumJobs(p.get(), 0, 1000, &jobs);
  return jobs;
}

// Runs a program of the build and returns its standard output.
inline std::string RunTool(const std::string& arguments, int* exit_code = nullptr) {
  std::string command = BinDir() + "/" + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  std::size_t n;
  while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pipe != nullptr ? pclose(pipe) : -1;
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// A state root on a small file system of its own (tmpfs) for what a full
// disk does, beside a temporary folder on the ordinary disk; KESTRUNE_ROOT
// points at it while it lives. Only root may mount one: mounted() says
// whether it was.
class SmallDiskRoot {
 public:
  // size as mount takes it ("3m").
  explicit SmallDiskRoot(const std::string& size) : disk_(size) {}

  bool mounted() const { return disk_.on_small_disk(); }
  const std::string& Path() const { return disk_.Path(); }
  // A path in the temporary folder beside the root, on the ordinary disk.
  std::string Outside(std::string_view relative) const { return outer_.File(relative); }
  // Fills what is left of the file system; Empty gives it back.
  void Fill() const {
    std::system(("dd if=/dev/zero of='" + Path() + "/filler' bs=64k 2>/dev/null").c_str());
  }
  void Empty() const { unlink((Path() + "/filler").c_str()); }
  // What the file system leaves to accounts without privileges, in bytes.
  std::uint64_t Available() const {
    struct statvfs fs {};
    statvfs(Path().c_str(), &fs);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  }

 private:
  TempRoot outer_;
  TempRoot disk_;
};

// Waits until ktspoold serves its socket, which it does once it has taken
// back what an earlier one left; false when it does not within the limit.
inline bool SpoolerServes(std::chrono::seconds limit = std::chrono::seconds(10)) {
  return WaitFor([] {
    std::unique_ptr<platform::PipeConnection> probe;
    return platform::PipeConnect(sp::kSpoolerPipeName, {}, &probe) == win::ERROR_SUCCESS;
  }, limit);
}

// Expects the log file to come to hold the line, once.
inline void ExpectLoggedOnce(const std::string& log_file, const std::string& line) {
  std::string log;
  EXPECT_TRUE(WaitFor([&] {
    log = ReadFileBytes(log_file);
    return log.find(line) != std::string::npos;
  }, std::chrono::seconds(10))) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

inline std::string RandomBytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace kttest
