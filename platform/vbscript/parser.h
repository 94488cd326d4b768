// Turns script text into the trees of ast.h and resolves its names.
//
// A parse either succeeds completely and adds its procedures and global
// names to the Program, or raises a compilation ScriptError (with the 0-based
// line and column where it stopped) and leaves the Program as it was.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vbscript/ast.h"

namespace vbs {

// Everything the texts parsed into one engine share.
struct Program {
  std::vector<std::unique_ptr<Procedure>> procs;
  std::unordered_map<std::wstring, int> proc_index;
  std::unordered_map<std::wstring, int> globals;  // lower-case name -> slot
  std::vector<bool> global_implicit;              // per slot
  std::unordered_map<std::wstring, std::unique_ptr<ClassDef>> classes;
  // Names of globals parsed since the engine last bound names to variables.
  std::vector<NameRef*> unbound_globals;
  bool option_explicit = false;
  // Names that are no variables: the named items' names and, for parses
  // that must not resolve anything at run time, nothing else.
  std::vector<std::wstring> item_names;
};

// A statement text. first_line is added to every reported line. With a
// scope, the text's statements belong to that (running) procedure: they see
// its variables, and those they declare become its own.
std::unique_ptr<Unit> ParseProgram(const std::wstring& text, Program& program, int first_line = 0,
                                   Procedure* scope = nullptr);

// One expression and nothing else ("=" compares).
ExprPtr ParseExpression(const std::wstring& text, Program& program, int first_line = 0,
                        Procedure* scope = nullptr);

}  // namespace vbs
