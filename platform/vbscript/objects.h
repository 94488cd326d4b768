// The objects the language itself provides: Err, RegExp with its matches,
// Scripting.Dictionary and Scripting.FileSystemObject with its files,
// folders and text streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/vbscript/errors.h"
#include "platform/vbscript/value.h"

namespace vbs {

// Member names of a built-in object, looked up case-insensitively.
class MemberTable {
 public:
  MemberTable(std::initializer_list<std::pair<const wchar_t*, int>> members) : members_(members) {}
  int Find(const std::wstring& name) const {
    for (const auto& [n, id] : members_) {
      if (NameEquals(n, name)) return id;
    }
    return kUnknownMember;
  }

 private:
  std::vector<std::pair<const wchar_t*, int>> members_;
};

// Argument helpers for members of built-in objects.
void CheckArgs(const std::vector<Value>& args, size_t min, size_t max);

class ErrObject final : public Object {
 public:
  std::wstring TypeName() const override { return L"ErrObject"; }
  int GetId(const std::wstring& name) override;
  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override;

  void Set(const ScriptError& e);
  void Clear();
  std::int32_t number() const { return number_; }

 private:
  std::int32_t number_ = 0;
  std::wstring description_;
  std::wstring source_;
  std::wstring help_file_;
  std::int32_t help_context_ = 0;
};

// New RegExp.
ObjectPtr NewRegExp();
// CreateObject("Scripting.Dictionary") and ("Scripting.FileSystemObject").
ObjectPtr NewDictionary();
ObjectPtr NewFileSystemObject();

}  // namespace vbs
