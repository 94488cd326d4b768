/*
 * Lists the spooler's installed printer drivers, drops those the driver information marks
 * RequiresUI, and answers membership by exact name.
 */
#include "common/drivers.h"

#include <algorithm>
#include <optional>

#include "common/driverinformation.h"
#include "common/exception.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"

namespace {
constexpr const wchar_t* kFile = L"drivers";
constexpr unsigned kLineEnum = 22;
}  // namespace

Drivers::Drivers() : Drivers(platform::ToUtf8(GetDriverInformationPath())) {}

Drivers::Drivers(const std::string& information_path) {
  std::vector<platform::spooler::DriverInfo3> drivers;
  if (win::DWORD error = platform::spooler::EnumPrinterDrivers(&drivers)) {
    throw Exception(error, kLineEnum, kFile);
  }
  // The file is read once, when the first driver needs it.
  std::optional<DriverInformation> information;
  for (const auto& driver : drivers) {
    // Because the file is only read inside the loop, an empty driver list never raises errors from
    // a missing or malformed drivers.json.
    if (!information) information.emplace(information_path);
    if (!information->RequiresUI(driver.name)) names_.push_back(driver.name);
  }
}

bool Drivers::Contains(const std::wstring& name) const {
  // A linear scan over the kept names, compared as whole wide strings.
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}
