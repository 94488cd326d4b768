/*
 * Implements the Err object and CheckArgs, the argument-count check used by built-in objects.
 * Invoke reads a field, or writes it under Let, and Set is always rejected. Raise builds a
 * ScriptError and throws it. The interpreter-side Set() copies a caught error into the fields, and
 * Clear() resets them all.
 */
#include "platform/vbscript/objects.h"

namespace vbs {
namespace {

enum ErrMember { kNumber = 0, kDescription, kSource, kHelpFile, kHelpContext, kClear, kRaise };

const MemberTable& Members() {
  static const MemberTable table{{L"Number", kNumber}, {L"Description", kDescription},
                                 {L"Source", kSource}, {L"HelpFile", kHelpFile},
                                 {L"HelpContext", kHelpContext}, {L"Clear", kClear},
                                 {L"Raise", kRaise}};
  return table;
}

}  // namespace

// Both bounds are inclusive, so (1, 5) allows one to five arguments.
void CheckArgs(const std::vector<Value>& args, size_t min, size_t max) {
  if (args.size() < min || args.size() > max) Raise(kWrongArgumentCount);
}

int ErrObject::GetId(const std::wstring& name) { return Members().Find(name); }

Value ErrObject::Invoke(int id, InvokeKind kind, std::vector<Value>& args) {
  // Only Let counts as a write; a Set assignment is refused before any member is looked at.
  const bool put = kind == InvokeKind::kLet;
  if (kind == InvokeKind::kSet) Raise(kNoSuchMember);
  switch (id) {
    case kNumber:
      if (put) { CheckArgs(args, 1, 1); number_ = args[0].ToLong(); return Value(); }
      CheckArgs(args, 0, 0);
      return Value::Long(number_);
    case kDescription:
      if (put) { CheckArgs(args, 1, 1); description_ = args[0].ToString(); return Value(); }
      CheckArgs(args, 0, 0);
      return Value::String(description_);
    case kSource:
      if (put) { CheckArgs(args, 1, 1); source_ = args[0].ToString(); return Value(); }
      CheckArgs(args, 0, 0);
      return Value::String(source_);
    case kHelpFile:
      if (put) { CheckArgs(args, 1, 1); help_file_ = args[0].ToString(); return Value(); }
      CheckArgs(args, 0, 0);
      return Value::String(help_file_);
    case kHelpContext:
      if (put) { CheckArgs(args, 1, 1); help_context_ = args[0].ToLong(); return Value(); }
      CheckArgs(args, 0, 0);
      return Value::Long(help_context_);
    case kClear:
      if (put) Raise(kNoSuchMember);
      CheckArgs(args, 0, 0);
      Clear();
      return Value();
    // An empty or missing source falls back to kRuntimeSource, and a missing description falls
    // back to the table text. For example, Err.Raise 3 carries "Return without GoSub". Only the
    // help file and context are stored on this object here; the number, source and description
    // travel in the thrown error.
    case kRaise: {
      if (put) Raise(kNoSuchMember);
      CheckArgs(args, 1, 5);
      ScriptError e;
      e.number = args[0].ToLong();
      if (e.number == 0) Raise(kInvalidCall);
      e.source = args.size() > 1 && !args[1].IsEmpty() ? args[1].ToString() : kRuntimeSource;
      e.description = args.size() > 2 && !args[2].IsEmpty() ? args[2].ToString()
                                                            : ErrorDescription(e.number);
      if (args.size() > 3) help_file_ = args[3].ToString();
      if (args.size() > 4) help_context_ = args[4].ToLong();
      throw e;
    }
    default:
      Raise(kNoSuchMember);
  }
}

// Copies only the number, description and source; the help fields keep their values.
void ErrObject::Set(const ScriptError& e) {
  number_ = e.number;
  description_ = e.description;
  source_ = e.source;
}

void ErrObject::Clear() {
  number_ = 0;
  description_.clear();
  source_.clear();
  help_file_.clear();
  help_context_ = 0;
}

}  // namespace vbs
