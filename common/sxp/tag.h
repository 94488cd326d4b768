// Element names of the configuration XML, interned once.
//
// Every class that writes or tests an element defines a static Tag for its
// name in its own source file; the constructor interns the name in the
// process-wide TagTable during static initialisation. Parsed element names
// are looked up in the same table, so the parser compares small integers
// instead of strings while it loads the file.
//
// Interning the same name from several files ("Label", "UID", "Actions", ...)
// gives one slot. The table holds fewer than 256 names; nothing is ever
// removed from it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace SXP {

class Tag {
 public:
  // name must have static lifetime (a string literal).
  explicit Tag(const char* name);

  Tag(const Tag&) = delete;
  Tag& operator=(const Tag&) = delete;

  const char* Name() const { return name_; }
  // The name's table slot; -1 only when the table was full.
  int Slot() const { return slot_; }

 private:
  const char* name_;
  int slot_;
};

class TagTable {
 public:
  static constexpr int kSlots = 256;

  // The process-wide table, created by the first request and never freed.
  static TagTable& Instance();

  // The slot holding name, storing it in the first free slot of its probe
  // sequence when absent. -1 when the table is full (a build with too many
  // element names; no name ever matches -1).
  int Intern(std::string_view name);

  // The slot holding name; -1 when it was never interned.
  int Find(std::string_view name) const;

 private:
  TagTable() = default;

  // Home slot: h = h * 31 + c over the name's characters taken as signed
  // 8-bit values, in 32-bit arithmetic, masked to the table size.
  static int Home(std::string_view name);

  std::array<std::string, kSlots> slots_;
};

}  // namespace SXP
