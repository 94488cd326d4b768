// Runs scripts in a bare engine with one global-members item, "Out", whose
// method Out appends its arguments (as text, Null as "Null") to a list.
#pragma once

#include <string>
#include <vector>

#include "platform/vbscript/engine.h"

namespace vbstest {

class Output : public vbs::Object {
 public:
  std::wstring TypeName() const override { return L"Output"; }
  int GetId(const std::wstring& name) override { return vbs::NameEquals(name, L"Out") ? 1 : -1; }
  vbs::Value Invoke(int, vbs::InvokeKind, std::vector<vbs::Value>& args) override {
    std::wstring line;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) line += L" ";
      line += args[i].IsNull() ? L"Null" : args[i].ToString();
    }
    lines.push_back(line);
    return vbs::Value();
  }
  std::vector<std::wstring> lines;
};

// Runs the script; the output lines joined with "|".
inline std::wstring RunScript(const std::wstring& script) {
  vbs::Engine engine;
  auto out = std::make_shared<Output>();
  engine.SetItemResolver([out](const std::wstring&) { return out; });
  engine.AddNamedItem(L"Out", true);
  engine.AddCode(script);
  engine.Start();
  std::wstring joined;
  for (size_t i = 0; i < out->lines.size(); ++i) joined += (i ? L"|" : L"") + out->lines[i];
  return joined;
}

// The error a script ends with; number 0 when it ends well.
inline vbs::ScriptError RunForError(const std::wstring& script) {
  try {
    RunScript(script);
  } catch (const vbs::ScriptError& e) {
    return e;
  }
  return vbs::ScriptError{};
}

}  // namespace vbstest
