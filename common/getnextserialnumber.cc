#include "common/getnextserialnumber.h"

#include <cstdint>

#include "common/exception.h"
#include "common/stringtools.h"
#include "platform/registry.h"

namespace {
constexpr const wchar_t* kFile = L"getnextserialnumber";
constexpr std::size_t kMaxPath = 260;
}  // namespace

std::uint32_t GetNextSerialNumber() {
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
  // Written unsigned, so read unsigned: a value past the signed range must
  // count on, not stick at it. After the largest value the count starts
  // again at 1, as 0 is what an unreadable value counts as.
  const std::uint32_t last = StringToUnsignedLong(text);
  const std::uint32_t next = last == UINT32_MAX ? 1u : last + 1u;
  if (const win::DWORD rc = key.SetString(L"SerialNumber", UnsignedToString(next));
      rc != win::ERROR_SUCCESS) {
    throw Exception(rc, 29, kFile);
  }
  return next;
}
