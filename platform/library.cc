/*
 * Wraps dlopen and dlsym: a Library owns one handle, which its destructor closes, and failures
 * come back as Windows-style error codes.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include "platform/error.h"

namespace platform {

win::DWORD Library::Load(const std::string& path, std::unique_ptr<Library>* library,
                         std::string* detail) {
  // RTLD_NOW makes a symbol that cannot be resolved fail the load here rather than at its first
  // call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (detail != nullptr) {
      const char* text = dlerror();
      *detail = text != nullptr ? text : "";
    }
    return FailWith(win::ERROR_MOD_NOT_FOUND);
  }
  library->reset(new Library(handle));
  return win::ERROR_SUCCESS;
}

Library::~Library() { dlclose(handle_); }

void* Library::Symbol(const std::string& name) const {
  // Clears any earlier loader error before the lookup.
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (address == nullptr) SetLastError(win::ERROR_PROC_NOT_FOUND);
  return address;
}

}  // namespace platform
