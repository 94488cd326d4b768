#include "common/sxp/tag.h"

#include <cstdint>

namespace SXP {

Tag::Tag(const char* name) : name_(name), slot_(TagTable::Instance().Intern(name)) {}

TagTable& TagTable::Instance() {
  // Leaked on purpose: tags of other translation units may be constructed and
  // used during static initialisation and destruction in any order.
  static TagTable* const table = new TagTable;
  return *table;
}

int TagTable::Home(std::string_view name) {
  std::uint32_t h = 0;
  for (const char c : name) {
    h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return static_cast<int>(h & 0xFFu);
}

int TagTable::Intern(std::string_view name) {
  int slot = Home(name);
  for (int probes = 0; probes < kSlots; ++probes) {
    std::string& entry = slots_[slot];
    if (entry.empty()) {
      entry.assign(name);
      return slot;
    }
    if (entry == name) return slot;
    slot = (slot + 1) % kSlots;
  }
  return -1;
}

int TagTable::Find(std::string_view name) const {
  int slot = Home(name);
  for (int probes = 0; probes < kSlots; ++probes) {
    const std::string& entry = slots_[slot];
    if (entry.empty()) return -1;
    if (entry == name) return slot;
    slot = (slot + 1) % kSlots;
  }
  return -1;
}

}  // namespace SXP
