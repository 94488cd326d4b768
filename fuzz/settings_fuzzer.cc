// The configuration loader: any bytes as the configuration file. A file the
// loader refuses raises Exception, as the service and the manager expect;
// anything else that leaves it (or a memory fault, a leak, undefined
// behaviour) is a finding.
#include <cstddef>
#include <cstdint>

#include "common/exception.h"
#include "common/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::wstring path = platform::FromUtf8(ktfuzz::StateFile("config.xml"));
  ktfuzz::WriteInput(platform::ToUtf8(path), data, size);
  Settings settings;
  try {
    settings.Load(path);
  } catch (const Exception&) {
  }
  return 0;
}
