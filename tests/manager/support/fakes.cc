#include "tests/manager/support/fakes.h"

#include "common/exception.h"
#include "manager/seams/system_seams.h"
#include "platform/text.h"

namespace kttest {

using manager::Answer;
using manager::Buttons;

// ---- FakePrompts --------------------------------------------------------------

std::vector<std::wstring> FakePrompts::MessageTexts() const {
  std::vector<std::wstring> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

Answer FakePrompts::ShowMessage(const manager::MessageBoxRequest& request) {
  messages.push_back(request);
  if (!answers_.empty()) {
    const Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  if (request.buttons == Buttons::kOk) return Answer::kOk;
  ADD_FAILURE() << "A question was asked that the test did not expect: \""
                << platform::ToUtf8(request.text) << "\"";
  return request.buttons == Buttons::kYesNo ? Answer::kNo : Answer::kCancel;
}

std::optional<std::wstring> FakePrompts::ChooseFile(const manager::FileRequest& request) {
  file_requests.push_back(request);
  if (while_choosing_file) while_choosing_file();
  if (files_.empty()) return std::nullopt;
  auto path = std::move(files_.front());
  files_.pop_front();
  return path;
}

std::optional<std::wstring> FakePrompts::ChooseFolder(const std::wstring& title,
                                                      const std::wstring& default_folder,
                                                      WindowHandle owner) {
  folder_requests.push_back({title, default_folder, owner});
  if (folders_.empty()) return std::nullopt;
  auto path = std::move(folders_.front());
  folders_.pop_front();
  return path;
}

// ---- FakeProgressFactory ---------------------------------------------------

namespace {

class FakeProgress final : public manager::IProgress {
 public:
  explicit FakeProgress(FakeProgressFactory* factory) : factory_(factory) {}
  ~FakeProgress() override {
    factory_->events.push_back({FakeProgressFactory::Event::Kind::kClose, {}, {}, 0});
    --factory_->open_now;
  }
  void Update(int value, const std::wstring& message) override {
    factory_->events.push_back({FakeProgressFactory::Event::Kind::kUpdate, {}, message, value});
  }

 private:
  FakeProgressFactory* factory_;
};

}  // namespace

std::vector<int> FakeProgressFactory::Values() const {
  std::vector<int> values;
  for (const auto& e : events) {
    if (e.kind == Event::Kind::kUpdate) values.push_back(e.value);
  }
  return values;
}

std::vector<std::wstring> FakeProgressFactory::Texts() const {
  std::vector<std::wstring> texts;
  for (const auto& e : events) {
    if (e.kind != Event::Kind::kClose && !e.message.empty()) texts.push_back(e.message);
  }
  return texts;
}

std::unique_ptr<manager::IProgress> FakeProgressFactory::Open(const std::wstring& title,
                                                              const std::wstring& message,
                                                              int maximum, WindowHandle) {
  events.push_back({Event::Kind::kOpen, title, message, maximum});
  ++open_now;
  return std::make_unique<FakeProgress>(this);
}

// ---- CountingSleeper, FakeShell, FakeClipboard ----------------------------

std::chrono::milliseconds CountingSleeper::Total() const {
  std::chrono::milliseconds total{0};
  for (auto d : sleeps) total += d;
  return total;
}

void FakeShell::MaybeFail() const {
  if (!fail_with.empty()) throw Exception(fail_with);
}

void FakeShell::OpenDocument(const std::wstring& path) {
  documents.push_back(path);
  MaybeFail();
}

void FakeShell::OpenUrl(const std::wstring& address) {
  urls.push_back(address);
  MaybeFail();
}

void FakeShell::ShowHelp(int topic, WindowHandle owner) {
  help.push_back({topic, owner});
  MaybeFail();
}

void FakeClipboard::SetText(const std::wstring& value) {
  if (!fail_with.empty()) throw Exception(fail_with);
  text = value;
}

// ---- FakeServiceControl ----------------------------------------------------

void FakeServiceControl::QueueStates(std::vector<manager::ServiceState> states) {
  if (!states.empty()) states_.assign(states.begin(), states.end());
}

manager::ServiceState FakeServiceControl::Query(const std::wstring& service_name) {
  ++queries;
  queried.push_back(service_name);
  const manager::ServiceState state = states_.front();
  if (states_.size() > 1) states_.pop_front();
  return state;
}

void FakeServiceControl::Start(const std::wstring& service_name) {
  started.push_back(service_name);
  if (!start_error.empty()) throw Exception(start_error);
  if (state_after_start) states_.assign({*state_after_start});
}

// ---- FakeSeams -------------------------------------------------------------

// ---- Configuration, drives, scripts --------------------------------------------

void FakeConfigurationStore::Load(Settings& settings) {
  manager::SystemConfigurationStore().Load(settings);
}

void FakeConfigurationStore::SaveAndNotify(const Settings& settings) {
  if (++saves == fail_save) throw Exception(L"Injected save failure");
  manager::SystemConfigurationStore().SaveAndNotify(settings);
}

bool FakeDriveProvider::IsRemote(const std::wstring& drive) { return RemoteName(drive).has_value(); }

std::optional<std::wstring> FakeDriveProvider::RemoteName(const std::wstring& drive) {
  for (const auto& [letter, share] : remote) {
    if (letter == drive) return share;
  }
  return std::nullopt;
}

void FakeScriptChecker::CheckSyntax(const std::wstring& code, const std::wstring& language) {
  checks.push_back({code, language});
  if (!fail_with.empty()) throw Exception(fail_with);
}

FakeSeams::FakeSeams()
    : scope_(MakeSeams()) {}

win::DWORD FakeLogonCheck::Check(const std::wstring& user, const std::wstring& domain,
                                 const std::wstring& password) {
  calls.push_back({user, domain, password});
  return !valid_user.empty() && user == valid_user && password == valid_password ? win::ERROR_SUCCESS
                                                                                 : refusal;
}

manager::Seams FakeSeams::MakeSeams() {
  manager::Seams seams{&prompts, &progress, &sleeper, &shell, &clipboard, &service_control};
  seams.configuration = &configuration;
  seams.drives = &drives;
  seams.scripts = &scripts;
  seams.logons = &logons;
  return seams;
}

}  // namespace kttest
