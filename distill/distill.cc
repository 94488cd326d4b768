/*
 * Runs the PostScript-to-PDF bridge. DistillMain checks the arguments and calls Run up to
 * kAttempts times, retrying only when the server offered no IDispatch. Each Run enters COM and
 * creates the server through env.create under either ProgID. It then learns the server's process
 * id, calls FileToPDF by name with the three strings and turns the answer into an exit code. For a
 * server in another process, it waits for that process to end once the last reference is released.
 * DefaultDistillEnvironment supplies the real activation, sleep and output stream.
 */
#include "distill/distill.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "common/distill_protocol.h"
#include "common/stringtools.h"
#include "distill/pdfdistiller.h"
#include "distill/serverprocess.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch.h"
#include "platform/error.h"
#include "platform/impersonation.h"
#include "platform/process_watch.h"
#include "platform/wait.h"

using platform::com::ComPtr;
using win::FAILED;
using win::SUCCEEDED;
using platform::com::DISPID;
using platform::com::DWORD;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::IUnknown;

namespace {

// Thirty attempts with one-second pauses between them; the 30th failure is returned without a
// pause, so at most 29 pauses happen.
constexpr int kAttempts = 30;
constexpr std::chrono::milliseconds kAttemptPause{1000};

// Enters the COM library for one attempt and leaves it on every path.
class ComScope {
 public:
  ComScope() { (void)platform::com::CoInitialize(); }
  ~ComScope() { platform::com::CoUninitialize(); }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};

// Tries the plain ProgID first. A failure or a null object there falls back to the versioned one.
// A success that still leaves no object becomes E_POINTER, so callers need only test FAILED.
HRESULT CreateServer(const DistillEnvironment& env, ComPtr<IUnknown>* server) {
  HRESULT hr = env.create(kDistillerProgId, server->Put());
  if (FAILED(hr) || !*server) hr = env.create(kDistillerProgIdVersioned, server->Put());
  if (SUCCEEDED(hr) && !*server) hr = win::E_POINTER;
  return hr;
}

// FileToPDF's answer as the signed 16-bit number the method returns; 0 when
// it gave nothing numeric.
int ResultCode(const platform::com::VARIANT& result) {
  platform::com::LONG value = 0;
  if (FAILED(platform::com::VariantToLong(result, &value))) return 0;
  // The cast keeps the low 16 bits as a signed value: a LONG of 65535 gives -1, the no-PDF answer.
  return static_cast<std::int16_t>(value);
}

// One conversion attempt.
int Run(const std::wstring& input, const std::wstring& output, const std::wstring& options,
        const DistillEnvironment& env) {
  std::ostream& out = *env.out;
  // Declared before server, so every interface pointer is released before COM is left.
  ComScope com;

  ComPtr<IUnknown> server;
  if (const HRESULT hr = CreateServer(env, &server); FAILED(hr)) {
    // Only the low word is printed. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), the shipped server's
    // answer when Ghostscript is missing, prints as 2.
    out << "Error, couldn't start Distiller: " << (static_cast<DWORD>(hr) & 0xFFFF) << "\n";
    return kDistillExitNoServer;
  }

  DWORD pid = 0;
  if (FAILED(GetServerProcessId(server.Get(), &pid))) {
    out << "Unable to get distiller process id\n";
    return kDistillExitNoProcessId;
  }
  // An in-process server reports this process's own id. There is then nothing separate to open or
  // wait for, and process stays null.
  const bool separate_process = pid != static_cast<DWORD>(getpid());
  // The server's process, watched so its end can be waited for.
  std::unique_ptr<platform::ProcessWatch> process;
  if (separate_process) {
    process = platform::ProcessWatch::Open(static_cast<pid_t>(pid));
    if (process == nullptr) {
      out << "Unable to get process handle " << platform::GetLastError() << "\n";
      return kDistillExitNoProcessHandle;
    }
  }

  int result;
  {
    // This block ends dispatch, the argument variants and answer before server is reset, so no
    // reference outlives the release that lets the server end.
    ComPtr<IDispatch> dispatch;
    if (FAILED(server.As(platform::com::IID_IDispatch, &dispatch)) || !dispatch) {
      out << "Unable to get IDispatch on Distiller";
      return kDistillExitNoDispatch;
    }
    DISPID dispid;
    if (FAILED(platform::com::GetDispId(dispatch.Get(), kFileToPdf, &dispid))) {
      out << "Failed getting id's of names\n";
      return kDistillExitNoFileToPdf;
    }
    const platform::com::Variant owned[] = {platform::com::Variant::String(input),
                                            platform::com::Variant::String(output),
                                            platform::com::Variant::String(options)};
    // Shallow views; the strings stay owned above.
    const platform::com::VARIANT args[] = {owned[0], owned[1], owned[2]};
    platform::com::Variant answer;
    if (FAILED(platform::com::InvokeDispId(dispatch.Get(), dispid, platform::com::DISPATCH_METHOD,
                                           args, &answer))) {
      out << "Failure invoking FileToPDF on Distiller\n";
      return kDistillExitInvokeFailed;
    }
    result = ResultCode(answer);
  }
  // Any answer other than 0 or -1 counts as done.
  if (result == 0) {
    out << "Error in parameters calling Distiller\n";
    return kDistillExitBadParameters;
  }
  if (result == -1) {
    out << "Error creating PDF\n";
    return kDistillExitNoPdf;
  }

  // Dropping the last reference lets an out-of-process server exit; the wait below bounds that by
  // env.server_exit_limit.
  server.Reset();
  platform::Waitable* const ended[] = {process.get()};
  // With no process the condition stops at the null test, so WaitForAny never sees the null entry.
  if (process != nullptr &&
      platform::WaitForAny(ended, static_cast<DWORD>(env.server_exit_limit.count())) ==
          platform::WAIT_TIMEOUT) {
    out << "Timeout waiting for Distiller to close\n";
    return kDistillExitServerStillRunning;
  }
  return kDistillExitDone;
}

}  // namespace

DistillEnvironment DefaultDistillEnvironment() {
  DistillEnvironment env;
  // Only activation runs under the service identity; the scope ends when create returns.
  env.create = [](std::wstring_view progid, IUnknown** object) {
    // Activation reads the service's store; the conversion itself runs as
    // whoever started the bridge.
    platform::ServiceIdentityScope as_service;
    return platform::com::CreateObject(progid, platform::com::IID_IUnknown,
                                       reinterpret_cast<void**>(object));
  };
  env.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  env.out = &std::cout;
  return env;
}

int DistillMain(int argc, const char* const* argv, const DistillEnvironment& env) {
  std::ostream& out = *env.out;
  if (argc < 3) {
    out << "Not for use without Kestrune\n\n"
        << "Command line options:\n\n"
        << "    distill inputfile.ps outputfile.pdf [joboptions]\n\n";
    out.flush();
    return kDistillExitUsage;
  }
  // Starts as the unknown-exception code, so a throw before Run returns still reports that code.
  int result = kDistillExitUnknownException;
  try {
    const std::wstring input = MultiByteToWide(argv[1]);
    const std::wstring output = MultiByteToWide(argv[2]);
    const std::wstring options = argc > 3 ? MultiByteToWide(argv[3]) : std::wstring();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      result = Run(input, output, options, env);
      // Only a missing IDispatch is retried. Every other result, success included, ends the loop
      // at once, and the last attempt returns without sleeping.
      if (result != kDistillExitNoDispatch || attempt == kAttempts) break;
      env.sleep(kAttemptPause);
    }
  } catch (...) {
    out << "Unknown exception\n";
    result = kDistillExitUnknownException;
  }
  out.flush();
  return result;
}
