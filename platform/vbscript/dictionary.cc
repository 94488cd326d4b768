// Scripting.Dictionary: keys in insertion order, looked up through an index
// of each key's canonical text (numbers by value, texts by their letters or,
// in text compare mode, by their lower-case letters, objects by identity).
#include <cstdio>
#include <unordered_map>

#include "platform/vbscript/objects.h"

namespace vbs {
namespace {

// GetId returns these ids and Invoke switches on them.
enum DictMember { kItem = 0, kAdd, kExists, kItems, kKeys, kRemove, kRemoveAll, kCount, kKey, kCompareMode };

class Dictionary final : public Object {
 public:
  // Releases the entries without recursing into the dictionaries they hold:
  // a chain of a million dictionaries must not exhaust the stack.
  ~Dictionary() override {
    std::vector<Value> held;
    held.reserve(entries_.size() * 2);
    for (auto& [key, item] : entries_) {
      held.push_back(std::move(key));
      held.push_back(std::move(item));
    }
    ReleaseValues(std::move(held));
  }

  std::wstring TypeName() const override { return L"Dictionary"; }
  int GetId(const std::wstring& name) override {
    static const MemberTable t{{L"Item", kItem}, {L"Add", kAdd}, {L"Exists", kExists},
                               {L"Items", kItems}, {L"Keys", kKeys}, {L"Remove", kRemove},
                               {L"RemoveAll", kRemoveAll}, {L"Count", kCount}, {L"Key", kKey},
                               {L"CompareMode", kCompareMode}};
    return t.Find(name);
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    // Let and Set both count as a write, so assigning an object through Item behaves like
    // assigning a plain value.
    const bool put = kind == InvokeKind::kLet || kind == InvokeKind::kSet;
    switch (id) {
      case kItem:
        if (put) {
          CheckArgs(args, 2, 2);
          // Writing Item on a missing key adds the key at the end, after every existing key.
          Slot(args[0]) = args[1];
          return Value();
        }
        CheckArgs(args, 1, 1);
        return Slot(args[0]);  // a missing key is added, empty
      case kAdd: {
        CheckArgs(args, 2, 2);
        // Duplicates are judged on the canonical text. In text mode "ABC" and "abc" collide, and
        // Long 1 and Double 1.0 collide, but the string "1" is a separate key.
        std::wstring k = Canonical(args[0]);
        if (index_.count(k)) Raise(kKeyAlreadyExists);
        // The position is recorded before the append, so it equals the index of the new entry.
        index_[k] = entries_.size();
        entries_.emplace_back(args[0], args[1]);
        return Value();
      }
      case kExists:
        CheckArgs(args, 1, 1);
        return Value::Boolean(index_.count(Canonical(args[0])) != 0);
      case kItems: case kKeys: {
        CheckArgs(args, 0, 0);
        std::vector<Value> out;
        for (auto& e : entries_) out.push_back(id == kKeys ? e.first : e.second);
        return Value::FromArray(MakeArray(std::move(out)));
      }
      case kRemove: {
        CheckArgs(args, 1, 1);
        auto it = index_.find(Canonical(args[0]));
        if (it == index_.end()) Raise(kElementNotFound);
        // Erasing shifts every later entry down one place, making stored positions stale. The
        // whole index is therefore rebuilt, which costs time in proportion to the dictionary's
        // size.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
        Reindex();
        return Value();
      }
      case kRemoveAll:
        CheckArgs(args, 0, 0);
        entries_.clear();
        index_.clear();
        return Value();
      case kCount:
        CheckArgs(args, 0, 0);
        return Value::Long(static_cast<std::int32_t>(entries_.size()));
      case kKey: {
        // Key can only be assigned, as in d.Key(old) = new; reading it raises.
        if (!put) Raise(kNoSuchMember);
        CheckArgs(args, 2, 2);
        auto it = index_.find(Canonical(args[0]));
        if (it == index_.end()) Raise(kElementNotFound);
        std::wstring fresh = Canonical(args[1]);
        // The new key is checked against every key, including the one being renamed. Renaming "a"
        // to "a" therefore raises KeyAlreadyExists.
        if (index_.count(fresh)) Raise(kKeyAlreadyExists);
        entries_[it->second].first = args[1];
        Reindex();
        return Value();
      }
      case kCompareMode:
        if (put) {
          CheckArgs(args, 1, 1);
          // Changing the mode would change the canonical text of existing keys, so it is allowed
          // only while empty. 1 selects text mode; any other number selects binary.
          if (!entries_.empty()) Raise(kInvalidCall);
          text_ = args[0].ToLong() == 1;
          return Value();
        }
        CheckArgs(args, 0, 0);
        return Value::Long(text_ ? 1 : 0);
      default:
        Raise(kNoSuchMember);
    }
  }

  // This object-level listing yields the keys, unlike the Items member, which yields the items.
  std::vector<Value> Items() override {
    std::vector<Value> keys;
    for (auto& e : entries_) keys.push_back(e.first);
    return keys;
  }

 private:
  // The prefixes keep kinds apart. Numbers compare by the text of their double value. Objects
  // compare by their Identity pointer, and an empty object reference gives a null pointer.
  std::wstring Canonical(const Value& key) const {
    if (key.IsArray()) Raise(kTypeMismatch);
    if (key.IsObject()) {
      wchar_t buf[32];
      std::swprintf(buf, 32, L"o:%p", key.object_ptr() ? key.object_ptr()->Identity() : nullptr);
      return buf;
    }
    if (key.IsString()) return L"s:" + (text_ ? LowerName(key.string_value()) : key.string_value());
    if (key.IsEmpty()) return L"e:";
    if (key.IsNull()) return L"z:";
    return L"n:" + DoubleToString(key.ToDouble());
  }

  // Returns a reference into entries_, which a later append can invalidate, so callers use it at
  // once.
  Value& Slot(const Value& key) {
    std::wstring k = Canonical(key);
    auto it = index_.find(k);
    if (it != index_.end()) return entries_[it->second].second;
    index_[k] = entries_.size();
    entries_.emplace_back(key, Value());
    return entries_.back().second;
  }

  void Reindex() {
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_[Canonical(entries_[i].first)] = i;
  }

  // Key and item pairs in insertion order. index_ maps each key's canonical text to its position
  // here.
  std::vector<std::pair<Value, Value>> entries_;
  std::unordered_map<std::wstring, size_t> index_;
  bool text_ = false;
};

}  // namespace

ObjectPtr NewDictionary() { return std::make_shared<Dictionary>(); }

}  // namespace vbs
