// The installed printer drivers that can be used without a user interface.
#pragma once

#include <string>
#include <vector>

class Drivers {
 public:
  // The spooler's drivers in its order, without those whose driver
  // information says "RequiresUI". Throws Exception (file "drivers") when the
  // spooler fails and the driver information file's errors.
  Drivers();
  // The same with the driver information read from the given file.
  explicit Drivers(const std::string& information_path);
  // Exact, case-sensitive membership.
  bool Contains(const std::wstring& name) const;
  const std::vector<std::wstring>& Names() const { return names_; }

 private:
  std::vector<std::wstring> names_;
};
