// The VBScript engine as a plain C++ object: named items, statement texts
// that run when the engine starts, expressions evaluated at once, and syntax
// checks. The COM face (script_engine.h) and the command-line runner drive
// it; errors leave as vbs::ScriptError with 0-based positions.
//
//   vbs::Engine engine;
//   engine.SetItemResolver([&](const std::wstring&) { return job; });
//   engine.AddNamedItem(L"JobInfo", /*global_members=*/true);
//   engine.AddCode(L"x = 1\nPrinterName = \"HP\"");
//   engine.Start();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vbscript/errors.h"
#include "platform/vbscript/interpreter.h"
#include "platform/vbscript/value.h"

namespace vbs {

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void SetItemResolver(ItemResolver resolver);
  void SetObjectFactory(ObjectFactory factory);
  void AddNamedItem(const std::wstring& name, bool global_members);

  // Parses statements. They run at Start, or at once when the engine runs
  // already. Raises the compilation error of a bad text (nothing of it is
  // kept) or the run-time error of a text run at once.
  void AddCode(const std::wstring& text, int first_line = 0);

  // Parses and evaluates one expression.
  Value Evaluate(const std::wstring& text, int first_line = 0);

  // Runs the texts added so far, in order; later texts run as they come.
  void Start();
  bool started() const { return started_; }

  // Stops the running script from any thread (Interpreter::Interrupt): it
  // ends with "User interrupt occurred"; so does every later run.
  void Interrupt() { in_.Interrupt(); }

  // Whether the text parses, as statements or as an expression; nothing is
  // kept or run. Raises the compilation error.
  static void CheckSyntax(const std::wstring& text, bool expression, int first_line = 0);

 private:
  Interpreter in_;
  std::vector<std::unique_ptr<Unit>> pending_;
  std::vector<std::unique_ptr<Unit>> done_;
  std::vector<ExprPtr> expressions_;
  bool started_ = false;
};

}  // namespace vbs
