#include "common/actions/uid.h"

#include <random>

#include "platform/com/types.h"

std::wstring NewUid() {
  // A random (version 4) GUID, as the system's GUID generator makes them.
  thread_local std::random_device device;
  platform::com::GUID guid;
  guid.Data1 = device();
  const std::uint32_t middle = device();
  guid.Data2 = static_cast<std::uint16_t>(middle >> 16);
  guid.Data3 = static_cast<std::uint16_t>((middle & 0x0FFF) | 0x4000);
  const std::uint32_t low = device();
  const std::uint32_t high = device();
  for (int i = 0; i < 4; ++i) {
    guid.Data4[i] = static_cast<std::uint8_t>(low >> (8 * i));
    guid.Data4[4 + i] = static_cast<std::uint8_t>(high >> (8 * i));
  }
  guid.Data4[0] = static_cast<std::uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  return platform::com::GuidToString(guid);
}
