#include "platform/new_guid.h"

#include <cstdint>
#include <random>

namespace platform {

std::wstring NewGuidText() {
  // The service builds a few hundred lists per configuration load, so the
  // bits come from a per-thread generator seeded once from the system's
  // entropy, and the text is formatted by hand.
  thread_local std::mt19937_64 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  std::uint64_t high = generator();
  std::uint64_t low = generator();
  high = (high & ~0xF000ull) | 0x4000ull;                       // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1

  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring text = L"{00000000-0000-0000-0000-000000000000}";
  // Positions of the 32 digits in the text, most significant first.
  std::size_t digit = 0;
  for (std::size_t i = 1; i < text.size() - 1; ++i) {
    if (text[i] == L'-') continue;
    const std::uint64_t word = digit < 16 ? high : low;
    const unsigned shift = 60 - 4 * static_cast<unsigned>(digit % 16);
    text[i] = kHex[(word >> shift) & 0xF];
    ++digit;
  }
  return text;
}

}  // namespace platform
