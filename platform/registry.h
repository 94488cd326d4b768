// The registry store: a hierarchy of keys holding typed values, kept in SQLite
// below the state root (registry.db) and shared safely by every process.
//
// Only what the system uses is offered: three hives, create/open/delete of
// keys, REG_SZ, REG_DWORD and REG_BINARY values, enumeration. Key paths use
// "\" as separator and compare case-insensitively (ASCII), as on Windows;
// value names too. Every call returns a Windows error number (ERROR_SUCCESS
// on success) instead of throwing, as the system's callers expect to word
// their own errors from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/winerror.h"

namespace platform::registry {

enum class Hive { LocalMachine, ClassesRoot, CurrentUser };

// The Windows value type numbers.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

// The Windows "wrong type" error a typed read gives for a value of another type.
inline constexpr win::DWORD ERROR_UNSUPPORTED_TYPE = 1630;

struct Value {
  std::uint32_t type = REG_NONE;
  std::wstring text;               // REG_SZ
  std::uint32_t dword = 0;         // REG_DWORD
  std::vector<std::uint8_t> bytes; // REG_BINARY
};

// An open key. Cheap to copy; it names the key, it holds no lock.
class Key {
 public:
  // Opens hive\path; ERROR_FILE_NOT_FOUND (2) when it does not exist.
  [[nodiscard]] static win::DWORD Open(Hive hive, const std::wstring& path, Key* key);
  // Opens hive\path, creating it and its missing parents.
  [[nodiscard]] static win::DWORD Create(Hive hive, const std::wstring& path, Key* key);
  // Deletes hive\path with its values and subkeys; 2 when missing.
  [[nodiscard]] static win::DWORD DeleteTree(Hive hive, const std::wstring& path);

  // Reads a REG_SZ value. 2 when missing; ERROR_UNSUPPORTED_TYPE for another
  // type; ERROR_MORE_DATA (234) when the text with its terminating NUL needs
  // more than max_chars characters (0: no limit).
  [[nodiscard]] win::DWORD GetString(const std::wstring& name, std::wstring* text,
                                     std::size_t max_chars = 0) const;
  // Reads a REG_DWORD value; 2 when missing; ERROR_UNSUPPORTED_TYPE otherwise.
  [[nodiscard]] win::DWORD GetDword(const std::wstring& name, std::uint32_t* value) const;
  // Reads any value with its type; 2 when missing.
  [[nodiscard]] win::DWORD GetValue(const std::wstring& name, Value* value) const;

  [[nodiscard]] win::DWORD SetString(const std::wstring& name, const std::wstring& text) const;
  [[nodiscard]] win::DWORD SetDword(const std::wstring& name, std::uint32_t value) const;
  [[nodiscard]] win::DWORD SetBinary(const std::wstring& name,
                                     const std::vector<std::uint8_t>& bytes) const;
  // Deletes one value; 2 when missing.
  [[nodiscard]] win::DWORD DeleteValue(const std::wstring& name) const;

  // Names of the values and of the direct subkeys, in creation order.
  [[nodiscard]] win::DWORD ValueNames(std::vector<std::wstring>* names) const;
  [[nodiscard]] win::DWORD SubkeyNames(std::vector<std::wstring>* names) const;

  Hive hive() const { return hive_; }
  const std::wstring& path() const { return path_; }

 private:
  Hive hive_ = Hive::LocalMachine;
  std::wstring path_;
};

// The product key below HKEY_LOCAL_MACHINE.
inline constexpr const wchar_t* kProductKey = L"SOFTWARE\\Hollinby\\Kestrune 3";

}  // namespace platform::registry
