// Runs scripts in a bare engine with one global-members item, "Out", whose
// method Out appends its arguments (as text, Null as "Null") to a list.
#pragma once

#include <cwctype>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/vbscript/engine.h"

namespace vbstest {

// UTF-8, so that a failed comparison prints readable text.
inline std::string Narrow(const std::wstring& text) { return platform::ToUtf8(text); }

// A value as the tests show it: its text, "Null" for Null.
inline std::wstring Shown(const vbs::Value& value) { return value.IsNull() ? L"Null" : value.ToString(); }

class Output final : public vbs::Object {
 public:
  std::wstring TypeName() const override { return L"Output"; }
  int GetId(const std::wstring& name) override { return vbs::NameEquals(name, L"Out") ? 1 : -1; }
  vbs::Value Invoke(int, vbs::InvokeKind, std::vector<vbs::Value>& args) override {
    std::wstring line;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) line += L" ";
      line += Shown(args[i]);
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

// The letters and digits of text, every other run of characters as one "_",
// cut to about limit characters: a form of a case that is fit for test names.
inline std::string Cleaned(const std::wstring& text, size_t limit = 36) {
  std::string out;
  bool gap = false;
  for (wchar_t c : text) {
    if (out.size() >= limit) break;
    if (c < 128 && std::iswalnum(c)) {
      if (gap && !out.empty()) out += '_';
      out += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

// A table case's test name: its index (which keeps names unique) and the
// cleaned text. ctest records each name once, at build time, together with
// what PrintTo shows of the case: both must come out the same on every run,
// so the tables print their cases with Cleaned too, never as raw bytes.
inline std::string CaseName(size_t index, const std::wstring& text) {
  const std::string cleaned = Cleaned(text);
  return std::to_string(index) + (cleaned.empty() ? "" : "_" + cleaned);
}

// A table case: a script and the output lines RunScript gives for it.
struct ScriptCase {
  const wchar_t* name;
  const wchar_t* script;
  const wchar_t* output;
};
inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << Cleaned(c.name); }

// Names the cases of a table by one of their text fields:
//   INSTANTIATE_TEST_SUITE_P(T, Suite, Values(...), CaseNamer<&Case::script>());
template <auto Field>
struct CaseNamer {
  template <class Info>
  std::string operator()(const Info& info) const {
    return CaseName(info.index, info.param.*Field);
  }
};

}  // namespace vbstest
