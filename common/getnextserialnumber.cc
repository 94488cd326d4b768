#include "common/getnextserialnumber.h"

#include "common/exception.h"
#include "common/stringtools.h"
#include "platform/registry.h"

namespace {
constexpr const wchar_t* kFile = L"getnextserialnumber";
constexpr std::size_t kMaxPath = 260;
}  // namespace

int GetNextSerialNumber() {
  using platform::registry::Key;
  Key key;
  if (const win::DWORD rc =
          Key::Open(platform::registry::Hive::LocalMachine, platform::registry::kProductKey, &key);
      rc != win::ERROR_SUCCESS) {
    throw Exception(rc, 18, kFile);
  }
  std::wstring text;
  if (const win::DWORD rc = key.GetString(L"SerialNumber", &text, kMaxPath);
      rc != win::ERROR_SUCCESS) {
    throw Exception(rc, 23, kFile);
  }
  // Unsigned arithmetic: the counter wraps instead of overflowing.
  const std::uint32_t next = static_cast<std::uint32_t>(StringToLong(text)) + 1u;
  if (const win::DWORD rc = key.SetString(L"SerialNumber", UnsignedToString(next));
      rc != win::ERROR_SUCCESS) {
    throw Exception(rc, 29, kFile);
  }
  return static_cast<int>(next);
}
