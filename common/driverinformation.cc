/*
 * Loads drivers.json from the executables' folder and answers, for each printer-driver name,
 * whether its entry has a given boolean member set to true. The file is parsed once, in the
 * constructor. Lookup checks the shape of the root and of the entry on every call, so an unopened
 * or malformed file only shows when a driver is first looked up. Flag turns a missing entry, a
 * missing member or a non-boolean member into false.
 */
#include "common/driverinformation.h"

#include <fstream>

#include "common/exception.h"
#include "common/stringtools.h"
#include "platform/root.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kFile = L"driverinformation";
// The line number put into the exception raised when the executables' folder is unknown.
constexpr unsigned kLinePath = 28;

std::string InformationPath() {
  std::string folder = platform::ExecutableDir();
  if (folder.empty()) throw Exception(L"Unable to locate driver information file.", kLinePath, kFile);
  return folder + "/drivers.json";
}

JSONPtr ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file is not an error here: the JSONNull root makes Lookup throw later.
  if (!in) return std::make_shared<JSONNull>();
  return ParseJSONValue(in);
}

}  // namespace

std::wstring GetDriverInformationPath() { return platform::FromUtf8(InformationPath()); }

DriverInformation::DriverInformation() : root_(ReadFile(InformationPath())) {}

DriverInformation::DriverInformation(const std::string& path) : root_(ReadFile(path)) {}

std::shared_ptr<JSONObject> DriverInformation::Lookup(const std::wstring& driver_name) const {
  auto root = std::dynamic_pointer_cast<JSONObject>(root_);
  if (!root) throw Exception(L"Error in format of drivers.json, root must be JSONObject.");
  // The wide driver name is converted with the ANSI code page before it is matched against the
  // member names.
  auto it = root->members.find(WideToMultiByte(driver_name, CP_ACP));
  if (it == root->members.end()) return nullptr;
  auto entry = std::dynamic_pointer_cast<JSONObject>(it->second);
  if (!entry) throw Exception(L"Driver information must be a JSON object in drivers.json.");
  return entry;
}

bool DriverInformation::Flag(const std::wstring& driver_name, const char* member) const {
  std::shared_ptr<JSONObject> entry = Lookup(driver_name);
  if (!entry) return false;
  auto it = entry->members.find(member);
  if (it == entry->members.end()) return false;
  auto value = std::dynamic_pointer_cast<JSONBoolean>(it->second);
  return value && value->value;
}

bool DriverInformation::RequiresUI(const std::wstring& driver_name) const {
  return Flag(driver_name, "RequiresUI");
}

bool DriverInformation::IsText(const std::wstring& driver_name) const {
  return Flag(driver_name, "IsText");
}

bool DriverInformation::IsXPS(const std::wstring& driver_name) const {
  return Flag(driver_name, "IsXPS");
}
