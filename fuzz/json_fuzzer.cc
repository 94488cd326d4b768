// The JSON reader and the driver information file: any bytes as
// drivers.json, parsed, then looked up the way the printer list does. The
// reader refuses bad text with std::runtime_error and a bad layout with
// Exception; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/driverinformation.h"
#include "common/exception.h"
#include "fuzz/fuzz_support.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ktfuzz::StateFile("drivers.json");
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::wstring driver = L"Generic / Text Only";
  try {
    std::istringstream in(text);
    auto root = std::dynamic_pointer_cast<JSONObject>(ParseJSONValue(in));
    if (root && !root->members.empty()) driver = platform::FromUtf8(root->members.begin()->first);
  } catch (const std::runtime_error&) {
  }
  ktfuzz::WriteInput(path, data, size);
  try {
    DriverInformation information(path);
    information.RequiresUI(driver);
    information.IsText(driver);
    information.IsXPS(driver);
  } catch (const std::runtime_error&) {
  } catch (const Exception&) {
  }
  return 0;
}
