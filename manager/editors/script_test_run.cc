#include "manager/editors/script_test_run.h"

#include <cstdio>

#include "common/exception.h"
#include "common/scriptsite.h"
#include "ktjob/ijob.h"
#include "manager/editors/console_log.h"
#include "manager/seams/seams.h"
#include "platform/com/activation.h"

namespace com = platform::com;

namespace manager {

// The job's logger on the run's thread: each line becomes a ConsoleLog box,
// shown by the GUI thread, whose Stop stops the run.
class ScriptTestRun::BoxLog final : public ILog {
 public:
  explicit BoxLog(ScriptTestRun& run) : run_(run), boxes_(run.owner_, [&run] { run.Stop(); }) {}

  void Error(const std::wstring& text, const bool&, const WindowHandle&) override {
    run_.ShowOnGuiThread([this, text] { boxes_.Error(text); });
  }
  void Write(const std::wstring& text, const bool&, const WindowHandle&) override {
    run_.ShowOnGuiThread([this, text] { boxes_.Write(text); });
  }
  void WriteRaw(const char*, int) override {}

 private:
  ScriptTestRun& run_;
  ConsoleLog boxes_;
};

ScriptTestRun::ScriptTestRun(ScriptTestScripts scripts, WindowHandle owner)
    : scripts_(std::move(scripts)), owner_(owner), thread_([this] { Body(); }) {}

ScriptTestRun::~ScriptTestRun() {
  Stop();
  Finish();
}

void ScriptTestRun::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (running_ != nullptr) running_->Interrupt();
}

bool ScriptTestRun::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

bool ScriptTestRun::Stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void ScriptTestRun::ServeRequests() {
  for (;;) {
    Request* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.empty()) return;
      request = requests_.front();
      requests_.pop_front();
    }
    // A box that cannot be shown must not leave the run's thread waiting.
    try {
      request->show();
    } catch (...) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request->done = true;
    }
    changed_.notify_all();
  }
}

void ScriptTestRun::Finish() {
  if (!thread_.joinable()) return;
  for (;;) {
    ServeRequests();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return finished_ || !requests_.empty(); });
    if (finished_ && requests_.empty()) break;
  }
  thread_.join();
}

void ScriptTestRun::ShowOnGuiThread(std::function<void()> show) {
  Request request{std::move(show)};
  std::unique_lock<std::mutex> lock(mutex_);
  requests_.push_back(&request);
  changed_.notify_all();
  changed_.wait(lock, [&request] { return request.done; });
}

void ScriptTestRun::ShowFailure(const std::wstring& text) {
  ShowOnGuiThread([text] {
    CurrentSeams().prompts->ShowMessage({text, L"Error", Buttons::kOk, Icon::kWarning, nullptr});
  });
}

void ScriptTestRun::RunScript(const std::wstring& text, Ijob* job) {
  const com::ComPtr<ScriptSite> site(ScriptSite::Create());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop that came first ends this run before its first statement.
    if (stopped_) site->Interrupt();
    running_ = site.Get();
  }
  struct Unpublish {
    ScriptTestRun& run;
    ~Unpublish() {
      std::lock_guard<std::mutex> lock(run.mutex_);
      run.running_ = nullptr;
    }
  } unpublish{*this};
  site->Run(text, scripts_.language, job, nullptr, false);
}

void ScriptTestRun::Body() {
  try {
    const com::Apartment apartment;
    // The logger outlives the job object, which holds its address.
    BoxLog log(*this);
    com::ComPtr<Ijob> job;
    const com::HRESULT created = com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid());
    if (com::FAILED(created)) {
      wchar_t code[16];
      std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(created));
      ShowFailure(std::wstring(L"The test run cannot start: the job object \"") + kJobProgId +
                  L"\" could not be created (" + code + L").");
    } else {
      job->SetLogger(reinterpret_cast<platform::com::ULONG_PTR>(static_cast<ILog*>(&log)));
      try {
        RunScript(scripts_.fields, job.Get());
      } catch (const Exception& e) {
        ShowFailure(Stopped() ? e.Message() : kFieldsScriptFailed + e.Message());
      }
      if (!Stopped()) {
        try {
          RunScript(scripts_.code, job.Get());
        } catch (const Exception& e) {
          ShowFailure(e.Message());
        }
      }
    }
  } catch (...) {
    // Nothing of the run may end the manager; what failed was shown.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace manager
