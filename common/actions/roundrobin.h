// The stored turn of a round-robin action: a REG_DWORD value named by the
// action's UID under HKEY_LOCAL_MACHINE "SOFTWARE\Hollinby\Kestrune 3",
// holding the index of the child chosen last. Created on first use, never
// deleted; only the service thread changes it, so no lock is taken.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

class RoundRobinValue {
 public:
  // The source file and lines that the error texts name, one per step.
  struct Lines {
    unsigned open_maker_key;
    unsigned open_product_key;
    unsigned read;
    unsigned write;
  };

  // Creates or opens the maker's and the product key; a failure raises
  // Exception from the registry error.
  RoundRobinValue(const std::wstring& uid, const wchar_t* source_file, const Lines& lines);

  // The stored index; 0 when the value is missing. Any other failure (a
  // value of another type included) raises.
  std::uint32_t Read() const;
  void Write(std::uint32_t index) const;

 private:
  std::wstring uid_;
  const wchar_t* source_file_;
  Lines lines_;
  platform::registry::Key key_;
};
