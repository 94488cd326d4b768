// A minimal service for the service-control tests. Its first argument picks
// the behaviour: "run" reports RUNNING, says it is ready and stops on the
// stop control; "fail" stops at once with a service-specific error; "hang"
// never reports anything after its start. With SVC_TEST_CONTROLS set, every control code received
// is appended to that file, one line each; with SVC_TEST_LOG set, the
// dispatcher's lines go there. With SVC_TEST_DESCRIPTORS set, the
// descriptors it started with are written to that file first
// (tests/support/descriptors.h), before its start is answered.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/service_control.h"
#include "platform/text.h"
#include "tests/support/descriptors.h"

namespace svc = platform::svc;

int main(int argc, char** argv) {
  if (const char* record = std::getenv("SVC_TEST_DESCRIPTORS")) {
    const std::string lines = kttest::DescriptorLines(kttest::OpenDescriptors());
    if (FILE* f = std::fopen(record, "w")) {
      std::fputs(lines.c_str(), f);
      std::fclose(f);
    }
  }
  svc::BlockSignals();
  const std::string mode = argc > 1 ? argv[1] : "run";
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  win::DWORD error = svc::StartServiceCtrlDispatcher([&] {
    (void)svc::RegisterServiceCtrlHandler(L"test", [&](std::uint32_t control) {
      if (const char* record = std::getenv("SVC_TEST_CONTROLS")) {
        if (FILE* f = std::fopen(record, "a")) {
          std::fprintf(f, "%u\n", control);
          std::fclose(f);
        }
      }
      if (control != svc::SERVICE_CONTROL_STOP && control != svc::SERVICE_CONTROL_SHUTDOWN) return;
      svc::ServiceStatus pending;
      pending.current_state = svc::SERVICE_STOP_PENDING;
      (void)svc::SetServiceStatus(pending);
      std::lock_guard<std::mutex> guard(mutex);
      stop = true;
      cv.notify_all();
    });
    svc::ServiceStatus status;
    status.controls_accepted = svc::SERVICE_ACCEPT_STOP | svc::SERVICE_ACCEPT_SHUTDOWN;
    if (mode == "fail") {
      status.current_state = svc::SERVICE_STOPPED;
      status.win32_exit_code = win::ERROR_SERVICE_SPECIFIC_ERROR;
      status.service_specific_exit_code = 7;
      (void)svc::SetServiceStatus(status);
      return;
    }
    if (mode == "run") {
      status.current_state = svc::SERVICE_RUNNING;
      (void)svc::SetServiceStatus(status);
      (void)svc::ReportServiceReady();
    }
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return stop; });
    if (mode == "run") {
      status.current_state = svc::SERVICE_STOPPED;
      (void)svc::SetServiceStatus(status);
    }
  }, [](const std::wstring& line) {
    if (const char* log = std::getenv("SVC_TEST_LOG")) {
      if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", platform::ToUtf8(line).c_str());
        std::fclose(f);
      }
    }
  });
  if (error != win::ERROR_SUCCESS) {
    std::printf("%u\n", error);
    return 3;
  }
  return 0;
}
