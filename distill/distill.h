// The PostScript-to-PDF bridge: "distill inputfile.ps outputfile.pdf
// [joboptions]" drives the distiller's automation server and reports the
// outcome through its exit code, named in common/distill_protocol.h (the
// texts below go to standard output):
//
//   0  the PDF was made and the server's process has ended
//   1  fewer than two arguments: the usage text
//   2  no server could be created: "Error, couldn't start Distiller: " +
//      (HRESULT & 0xFFFF) in decimal
//   4  anything else went wrong: "Unknown exception"
//   5  the call of FileToPDF failed
//   6  FileToPDF answered 0 (bad parameters)
//   7  FileToPDF answered -1 (no PDF made)
//   8  the server has no member "FileToPDF"
//   9  the server gave no automation interface, 30 attempts one second apart
//  10  the server's process id could not be learned
//  11  the server's process did not end within 30 seconds after release
//  12  the server's process could not be opened: "Unable to get process
//      handle " + the error number
//
// A server that lives in the bridge's own process (the shipped Ghostscript
// server is such one) has ended when its last reference is released; the
// bridge then has no other process to open or wait for.
//
// Everything the bridge touches outside itself comes through
// DistillEnvironment, so a test can put any server behind it and run the
// retries and waits without real time passing.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>

#include "platform/com/types.h"
#include "platform/com/unknown.h"

struct DistillEnvironment {
  // Creates the server registered under progid (IUnknown asked for).
  std::function<platform::com::HRESULT(std::wstring_view progid, platform::com::IUnknown** object)>
      create;
  // Sleeps between attempts.
  std::function<void(std::chrono::milliseconds)> sleep;
  // How long the server's process may take to end after release.
  std::chrono::milliseconds server_exit_limit{30000};
  // Where the texts go.
  std::ostream* out = nullptr;
};

// The real environment: activation through the registry store, real sleeps,
// standard output.
DistillEnvironment DefaultDistillEnvironment();

// The whole program; returns its exit code. argv as main receives it.
int DistillMain(int argc, const char* const* argv, const DistillEnvironment& environment);
