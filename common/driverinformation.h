// The driver information file: "drivers.json" beside the executables.
//
// Its root is an object whose members are printer-driver names exactly as
// the spooler reports them, each an object with optional boolean members
// "RequiresUI", "IsText" and "IsXPS".
#pragma once

#include <memory>
#include <string>

#include "common/jsontype.h"

// ExecutableDir() + "/drivers.json".
std::wstring GetDriverInformationPath();

class DriverInformation {
 public:
  // Reads and parses the file; a file that cannot be opened gives a JSONNull
  // root (the error shows at the first look-up). Parse errors throw
  // std::runtime_error.
  DriverInformation();
  // Parses the given file instead (tests, tools).
  explicit DriverInformation(const std::string& path);

  // The driver's entry, or null when there is none. Throws "Error in format of
  // drivers.json, root must be JSONObject." and "Driver information must be a
  // JSON object in drivers.json.".
  std::shared_ptr<JSONObject> Lookup(const std::wstring& driver_name) const;

  // The entry's boolean member; false without an entry, without the member,
  // or when the member is not a JSON boolean.
  bool RequiresUI(const std::wstring& driver_name) const;
  bool IsText(const std::wstring& driver_name) const;
  bool IsXPS(const std::wstring& driver_name) const;

 private:
  bool Flag(const std::wstring& driver_name, const char* member) const;
  JSONPtr root_;
};
