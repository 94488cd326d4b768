/*
 * Reads and writes the product's registry values under the local-machine product key, opening or
 * creating that key anew for each call. It derives the configuration and ports file paths from the
 * "ConfigFile" value. Registry failures become Exception with the failing line's number. For
 * reads, a missing value gives empty text or 0 instead.
 */
#include "common/files.h"

#include "common/exception.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

using platform::registry::Hive;
using platform::registry::Key;

constexpr const wchar_t* kFile = L"files";
// The buffer the values are read into, in characters with the NUL.
constexpr std::size_t kMaxPath = 260;

// Create makes the key when it is missing, so reads through it meet at worst a missing value.
Key ProductKey() {
  Key key;
  if (const win::DWORD rc = Key::Create(Hive::LocalMachine, platform::registry::kProductKey, &key);
      rc != win::ERROR_SUCCESS) {
    throw Exception(rc, 21, kFile);
  }
  return key;
}

void Check(win::DWORD rc, unsigned line) {
  if (rc != win::ERROR_SUCCESS) throw Exception(rc, line, kFile);
}

}  // namespace

std::wstring ReadRegistryString(const std::wstring& name) {
  std::wstring text;
  const win::DWORD rc = ProductKey().GetString(name, &text, kMaxPath);
  if (rc == win::ERROR_FILE_NOT_FOUND) return std::wstring();
  Check(rc, 36);
  return text;
}

std::uint32_t ReadRegistryDword(const std::wstring& name) {
  std::uint32_t value = 0;
  const win::DWORD rc = ProductKey().GetDword(name, &value);
  if (rc == win::ERROR_FILE_NOT_FOUND) return 0;
  Check(rc, 44);
  return value;
}

void WriteRegistryString(const std::wstring& name, const std::wstring& text) {
  Check(ProductKey().SetString(name, text), 49);
}

void WriteRegistryDword(const std::wstring& name, std::uint32_t value) {
  Check(ProductKey().SetDword(name, value), 53);
}

void DeleteRegistryValue(const std::wstring& name) {
  (void)ProductKey().DeleteValue(name);  // a missing value is no error
}

std::wstring GetConfigFilePath() {
  Key key;
  Check(Key::Open(Hive::LocalMachine, platform::registry::kProductKey, &key), 62);
  std::wstring path;
  // Unlike ReadRegistryString, this opens the key without creating it, so a missing key or a
  // missing value raises.
  Check(key.GetString(L"ConfigFile", &path, kMaxPath), 64);
  return path;
}

std::wstring GetPortsFilePath() {
  const std::wstring config = GetConfigFilePath();
  // Only "/" counts as a separator: "C:/cfg/app.xml" gives "C:/cfg/ports.txt".
  const std::size_t sep = config.find_last_of(L'/');
  if (sep == std::wstring::npos) throw Exception(L"Port file path not found", 71, kFile);
  return config.substr(0, sep) + L"/ports.txt";
}

bool FileExists(const std::wstring& path) { return platform::IsFile(platform::ToUtf8(path)); }
