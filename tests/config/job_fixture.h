// Test helpers for code that runs on jobs: the real job object, created by
// ProgID in a fresh state root, the lines of that root's log file, and a
// probe action whose behaviour a test sets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/actions/actionobject.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/com/unknown.h"
#include "tests/support/temp_root.h"

namespace kttest {

// Every case gets its own root with the job object registered in it, and a
// fresh job.
class JobTest : public RootTest {
 protected:
  JobTest();

  Ijob* job() const { return job_.Get(); }
  platform::com::ComPtr<Ijob> NewJob() const;

  // The log file's lines, with the date, time and build columns cut off.
  std::vector<std::string> LogTexts() const;

 private:
  platform::com::Apartment apartment_;
  platform::com::ComPtr<Ijob> job_;
};

// An action that does what the test tells it and records its runs.
class ProbeAction : public IActionObject {
 public:
  explicit ProbeAction(std::string name, std::vector<std::string>* trace = nullptr)
      : name_(std::move(name)), trace_(trace) {}

  std::function<void(Ijob*, bool)> on_run;
  bool available = true;
  std::vector<bool> is_last;  // the isLast of every run

  void Run(Ijob* job, bool isLast) override {
    is_last.push_back(isLast);
    if (trace_ != nullptr) trace_->push_back(name_);
    if (on_run) on_run(job, isLast);
  }
  int runs() const { return static_cast<int>(is_last.size()); }

  std::wstring GetName() const override { return L"Probe"; }
  std::wstring GetSummary() const override { return std::wstring(name_.begin(), name_.end()); }
  std::wstring GetDescription() const override { return L"Probe"; }
  bool IsAvailable() const override { return available; }

  const SXP::Tag& GetClassTag() const override;
  void WriteElement(SXP::Writer&, const SXP::Attributes&) const override {}
  void BeginElement(SXP::IParser&, SXP::IElement&) override {}
  void EndElement(SXP::IParser&, SXP::IElement&) override {}

 private:
  std::string name_;
  std::vector<std::string>* trace_;
};

// A probe that also waits for a time-out.
class TimedProbe final : public ProbeAction, public ITimeoutAction {
 public:
  TimedProbe(std::string name, std::uint32_t timeout) : ProbeAction(std::move(name)), timeout(timeout) {}

  std::uint32_t timeout;
  int timeouts = 0;

  std::uint32_t GetTimeout() override { return timeout; }
  void OnTimeout() override { ++timeouts; }
};

}  // namespace kttest
