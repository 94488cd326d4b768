// The script engine: any bytes (UTF-8) as a script, parsed and run in a bare
// engine with one global-members item, as the Script action runs scripts.
// A watchdog interrupts a run that lasts longer than a moment, so an
// endless loop ends with "User interrupt occurred" instead of stopping the
// fuzzer. Script errors are the language's answers; anything else is a
// finding.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/text.h"
#include "platform/vbscript/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTime = std::chrono::milliseconds(50);

// Interrupts the engine of the current run once its time is up.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) { thread_.detach(); }

  void Begin(vbs::Engine* engine) {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_ = engine;
    deadline_ = Clock::now() + kRunTime;
    wake_.notify_one();
  }
  // After End the engine may be destroyed: it is never touched again.
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_ = nullptr;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (engine_ == nullptr) {
        wake_.wait(lock);
      } else if (Clock::now() >= deadline_) {
        engine_->Interrupt();
        engine_ = nullptr;
      } else {
        wake_.wait_until(lock, deadline_);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  vbs::Engine* engine_ = nullptr;
  Clock::time_point deadline_;
  std::thread thread_;
};

// The item scripts may call: Out with any arguments, any member name.
class Sink final : public vbs::Object {
 public:
  std::wstring TypeName() const override { return L"Sink"; }
  int GetId(const std::wstring& name) override { return vbs::NameEquals(name, L"Out") ? 1 : -1; }
  vbs::Value Invoke(int, vbs::InvokeKind, std::vector<vbs::Value>& args) override {
    for (const vbs::Value& value : args) {
      if (!value.IsObject()) value.ToString();
    }
    return vbs::Value();
  }
};

// The engine's FileSystemObject would work on this machine's files; a
// fuzzer that finds its name could delete them. Such inputs are left out.
bool NamesFileSystem(const std::wstring& text) {
  static const std::wstring kName = L"filesystemobject";
  std::wstring lower(text.size(), L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) lower[i] = static_cast<wchar_t>(std::towlower(text[i]));
  return lower.find(kName) != std::wstring::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Watchdog* watchdog = [] {
    ktfuzz::StateRoot();
    return new Watchdog;
  }();
  const std::wstring script = platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (NamesFileSystem(script)) return -1;
  vbs::Engine engine;
  auto sink = std::make_shared<Sink>();
  engine.SetItemResolver([sink](const std::wstring&) { return sink; });
  engine.AddNamedItem(L"Out", true);
  watchdog->Begin(&engine);
  try {
    engine.AddCode(script);
    engine.Start();
  } catch (const vbs::ScriptError&) {
  }
  watchdog->End();
  // Instances the script kept see Class_Terminate when the engine ends; the
  // watchdog no longer guards it, so that code ends at its first statement.
  engine.Interrupt();
  return 0;
}
