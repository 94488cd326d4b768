// The language's built-in functions and constants.
#pragma once

#include <string>
#include <vector>

#include "platform/vbscript/value.h"

namespace vbs {

class Interpreter;

using Args = std::vector<Value>;
using BuiltinFn = Value (*)(Interpreter& in, Args& args);

struct Builtin {
  const wchar_t* name;
  int min_args;
  int max_args;
  BuiltinFn fn;
};

// The index of a built-in function by lower-case name, or -1.
int FindBuiltin(const std::wstring& lower);
const Builtin& GetBuiltin(int index);

// A built-in constant (vbCrLf, vbTextCompare, ...) by lower-case name.
bool FindConstant(const std::wstring& lower, Value* out);

}  // namespace vbs
