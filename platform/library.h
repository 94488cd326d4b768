// Loading shared libraries at run time (dlopen).
#pragma once

#include <memory>
#include <string>

#include "platform/winerror.h"

namespace platform {

class Library {
 public:
  // Loads the library (UTF-8 path; a name without "/" is searched as dlopen
  // searches). ERROR_MOD_NOT_FOUND when it cannot be loaded; *detail then
  // holds the loader's own text, when detail is given.
  [[nodiscard]] static win::DWORD Load(const std::string& path, std::unique_ptr<Library>* library,
                                       std::string* detail = nullptr);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of an exported symbol; null with ERROR_PROC_NOT_FOUND as the
  // last error when there is none.
  void* Symbol(const std::string& name) const;

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace platform
