/*
 * Loads the library at construction and owns it through library_; GetProc looks up exported
 * symbols in it by name.
 */
#include "common/libraryloader.h"

#include "common/exception.h"
#include "platform/error.h"
#include "platform/text.h"

namespace {
constexpr unsigned kLineGetProc = 21;
}  // namespace

LibraryLoader::LibraryLoader(const std::wstring& path) {
  if (platform::Library::Load(platform::ToUtf8(path), &library_) != win::ERROR_SUCCESS) {
    throw Exception(L"Unable to load library " + path);
  }
}

LibraryLoader::~LibraryLoader() = default;

void* LibraryLoader::GetProc(const std::string& name) const {
  void* address = library_->Symbol(name);
  // The Exception takes its code from platform::GetLastError after the failed lookup.
  if (address == nullptr) throw Exception(platform::GetLastError(), kLineGetProc, L"libraryloader");
  return address;
}
