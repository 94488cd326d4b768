// RegExp, its Matches collection, Match and SubMatches. The matching itself
// is platform/vbscript/pattern.h.
#include <memory>

#include "platform/vbscript/objects.h"
#include "platform/vbscript/pattern.h"

namespace vbs {
namespace {

void ReadOnly(InvokeKind kind) {
  // Only assignment raises; reads and method calls pass.
  if (kind == InvokeKind::kLet || kind == InvokeKind::kSet) Raise(kNoSuchMember);
}

// A read-only collection: Matches and a match's SubMatches.
class Collection final : public Object {
 public:
  // type_name_ keeps only the pointer; both callers here pass string literals, which outlive the
  // object.
  Collection(const wchar_t* type_name, std::vector<Value> items)
      : type_name_(type_name), items_(std::move(items)) {}
  std::wstring TypeName() const override { return type_name_; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{{L"Item", 0}, {L"Count", 1}};
    return t.Find(name);
  }
  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    ReadOnly(kind);
    // Every id other than 1 is handled as Item.
    if (id == 1) { CheckArgs(args, 0, 0); return Value::Long(static_cast<std::int32_t>(items_.size())); }
    CheckArgs(args, 1, 1);
    // Indexes are 0-based: with a Count of 3, only 0 to 2 are accepted.
    std::int32_t i = args[0].ToLong();
    if (i < 0 || static_cast<size_t>(i) >= items_.size()) Raise(kInvalidCall);
    return items_[static_cast<size_t>(i)];
  }
  std::vector<Value> Items() override { return items_; }

 private:
  const wchar_t* type_name_;
  std::vector<Value> items_;
};

class Match final : public Object {
 public:
  Match(std::wstring value, std::int32_t index, std::vector<Value> subs)
      : value_(std::move(value)), index_(index), subs_(std::make_shared<Collection>(L"ISubMatches", std::move(subs))) {}
  std::wstring TypeName() const override { return L"IMatch2"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{{L"Value", 0}, {L"FirstIndex", 1}, {L"Length", 2}, {L"SubMatches", 3}};
    return t.Find(name);
  }
  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    ReadOnly(kind);
    CheckArgs(args, 0, 0);
    switch (id) {
      case 0: return Value::String(value_);
      case 1: return Value::Long(index_);
      // Length is derived from the matched text rather than stored separately.
      case 2: return Value::Long(static_cast<std::int32_t>(value_.size()));
      case 3: return Value::FromObject(subs_);
      default: Raise(kNoSuchMember);
    }
  }

 private:
  std::wstring value_;
  std::int32_t index_;
  ObjectPtr subs_;
};

class RegExp final : public Object {
 public:
  std::wstring TypeName() const override { return L"IRegExp2"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{{L"Pattern", 1}, {L"IgnoreCase", 2}, {L"Global", 3},
                               {L"Multiline", 4}, {L"Test", 5}, {L"Execute", 6}, {L"Replace", 7}};
    return t.Find(name);
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    // Set raises for every member; only Let writes a property.
    const bool put = kind == InvokeKind::kLet;
    if (kind == InvokeKind::kSet) Raise(kNoSuchMember);
    switch (id) {
      case 1:
        // Compilation is deferred, so a bad pattern raises on the next Test, Execute or Replace,
        // not on this assignment.
        if (put) { CheckArgs(args, 1, 1); pattern_ = args[0].ToString(); compiled_.reset(); return Value(); }
        CheckArgs(args, 0, 0);
        return Value::String(pattern_);
      case 2: return Flag(&ignore_case_, put, args, true);
      // Global is passed to each call instead of being compiled in, so changing it keeps the
      // compiled pattern.
      case 3: return Flag(&global_, put, args, false);
      case 4: return Flag(&multiline_, put, args, true);
      case 5: {
        ReadOnly(kind);
        CheckArgs(args, 1, 1);
        std::wstring s = Text(args[0]);
        return Value::Boolean(Compiled().Test(s));
      }
      case 6: {
        ReadOnly(kind);
        CheckArgs(args, 1, 1);
        return Value::FromObject(Execute(Text(args[0])));
      }
      case 7: {
        ReadOnly(kind);
        CheckArgs(args, 2, 2);
        std::wstring s = Text(args[0]);
        // A Null replacement counts as empty text, which Text also applies to the subject.
        std::wstring with = args[1].IsNull() ? L"" : args[1].ToString();
        return Value::String(Compiled().Replace(s, with, global_));
      }
      default:
        Raise(kNoSuchMember);
    }
  }

  static std::wstring Text(const Value& v) { return v.IsNull() ? L"" : v.ToString(); }

  Value Flag(bool* flag, bool put, std::vector<Value>& args, bool recompile) {
    if (put) {
      CheckArgs(args, 1, 1);
      *flag = args[0].ToBoolean();
      if (recompile) compiled_.reset();
      return Value();
    }
    CheckArgs(args, 0, 0);
    return Value::Boolean(*flag);
  }

  const Pattern& Compiled() {
    // If the Pattern constructor raises, compiled_ stays null and the next use tries again.
    if (!compiled_) compiled_ = std::make_unique<Pattern>(pattern_, ignore_case_, multiline_);
    return *compiled_;
  }

  ObjectPtr Execute(const std::wstring& s) {
    std::vector<Value> found;
    for (const MatchGroups& m : Compiled().FindAll(s, global_)) {
      auto text = [&s](const Group& g) { return s.substr(g.begin, g.end - g.begin); };
      std::vector<Value> subs;
      // Groups that took no part in the match become Empty values, not empty strings.
      for (size_t i = 1; i < m.size(); ++i) subs.push_back(m[i].matched ? Value::String(text(m[i])) : Value());
      found.push_back(Value::FromObject(
          std::make_shared<Match>(text(m[0]), static_cast<std::int32_t>(m[0].begin), std::move(subs))));
    }
    return std::make_shared<Collection>(L"IMatchCollection2", std::move(found));
  }

  std::wstring pattern_;
  bool ignore_case_ = false;
  bool global_ = false;
  bool multiline_ = false;
  std::unique_ptr<Pattern> compiled_;  // null until used after a change
};

}  // namespace

// Each call returns a new RegExp with an empty pattern and every flag off.
ObjectPtr NewRegExp() { return std::make_shared<RegExp>(); }

}  // namespace vbs
