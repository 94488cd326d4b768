// LibraryLoader: a shared library loaded for the holder's life.
#pragma once

#include <memory>
#include <string>

#include "platform/library.h"

class LibraryLoader {
 public:
  // Raises Exception "Unable to load library " + path when it cannot load.
  explicit LibraryLoader(const std::wstring& path);
  ~LibraryLoader();

  // The address of an exported symbol; raises Exception from the error
  // (source "libraryloader") when there is none.
  void* GetProc(const std::string& name) const;

 private:
  std::unique_ptr<platform::Library> library_;
};
