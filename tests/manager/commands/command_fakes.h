// Fakes of what the printer commands see of the window, the wizard and the
// platform's printer dialogs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/log.h"
#include "manager/commands/printer_commands.h"
#include "manager/seams/seams.h"

namespace kttest {

// The printer list: the selected row's text, and every change asked for.
class FakePrinterListView final : public manager::IPrinterListView {
 public:
  std::wstring selected;
  std::vector<std::wstring> calls;  // "refresh:X", "delete:X", "enable"

  std::wstring GetSelectedPrinter() override { return selected; }
  void RefreshAndSelectPrinter(const std::wstring& name) override {
    calls.push_back(L"refresh:" + name);
    selected = name;
  }
  void DeletePrinterRow(const std::wstring& name) override {
    calls.push_back(L"delete:" + name);
    selected.clear();
  }
  void EnableAndFocusFrame() override { calls.push_back(L"enable"); }
  WindowHandle FrameHandle() override { return this; }
};

// The wizard: records what it was preset with and answers as scripted.
// `on_run` runs while the wizard is "open".
struct FakeWizardScript {
  bool finish = true;
  std::wstring name;
  std::wstring driver;
  Actions actions;
  std::function<void()> on_run;
  // What the command preset.
  std::vector<std::wstring> preset;  // "title:..", "name:..", "driver:..", "actions:N"
  int runs = 0;
};

class FakePrinterWizard final : public manager::IPrinterWizard {
 public:
  explicit FakePrinterWizard(FakeWizardScript& script) : script_(script) {}
  void SetActions(const Actions& actions) override {
    script_.preset.push_back(L"actions:" + std::to_wstring(actions.size()));
  }
  void SetPrinterName(const std::wstring& name) override { script_.preset.push_back(L"name:" + name); }
  void SetDriverName(const std::wstring& name) override { script_.preset.push_back(L"driver:" + name); }
  void SetTitle(const std::wstring& title) override { script_.preset.push_back(L"title:" + title); }
  bool RunWizard() override {
    ++script_.runs;
    if (script_.on_run) script_.on_run();
    return script_.finish;
  }
  std::wstring GetPrinterName() override { return script_.name; }
  std::wstring GetDriverName() override { return script_.driver; }
  Actions GetActions() override { return script_.actions; }

 private:
  FakeWizardScript& script_;
};

// The platform's printer dialogs: every call recorded; the driver wizard
// runs `on_driver_wizard` (which may install drivers or throw).
class FakePrinterUi final : public manager::IPrinterUi {
 public:
  struct Call {
    WindowHandle owner;
    std::uint32_t action;  // 0: the driver wizard
    std::wstring printer;
  };
  std::vector<Call> calls;
  std::uint32_t result = 0;
  std::function<void()> on_driver_wizard;

  void RunDriverWizard(WindowHandle owner) override {
    calls.push_back({owner, 0, L""});
    if (on_driver_wizard) on_driver_wizard();
  }
  std::uint32_t InvokePrinterCommand(WindowHandle owner, std::uint32_t action,
                                     const std::wstring& printer_name) override {
    calls.push_back({owner, action, printer_name});
    return result;
  }
};

// Installs a FakePrinterUi over the seams in force, keeping the others.
class ScopedPrinterUi {
 public:
  explicit ScopedPrinterUi(FakePrinterUi& fake) : scope_(WithPrinterUi(fake)) {}

 private:
  static manager::Seams WithPrinterUi(FakePrinterUi& fake) {
    manager::Seams seams = manager::CurrentSeams();
    seams.printer_ui = &fake;
    return seams;
  }
  manager::ScopedSeams scope_;
};

// The log's warning boxes, recorded while this object lives.
class RecordedWarningBoxes {
 public:
  RecordedWarningBoxes() {
    Texts().clear();
    Log::SetWarningBox([](const WindowHandle&, const std::wstring& text) { Texts().push_back(text); });
  }
  ~RecordedWarningBoxes() { Log::SetWarningBox(nullptr); }
  static std::vector<std::wstring>& Texts() {
    static std::vector<std::wstring> texts;
    return texts;
  }
};

}  // namespace kttest
