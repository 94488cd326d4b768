// The running executable's path and version; the build number every log line
// carries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/version.h"

// The running executable's full path; failure raises Exception (source file
// "exeversioninfo").
std::wstring GetModulePath();

// The version stamped into a file; a file without one, or one that cannot be
// read, raises Exception from the error (source file "exeversioninfo").
platform::FileVersion GetFileVersion(const std::wstring& path);

// The low 32 bits of the running executable's file version: its build part
// times 65536 plus its revision part.
std::uint32_t GetBuildNumber();

// Always true here: the pipe listeners refuse remote clients, which a
// Unix-domain socket never has anyway.
bool IsWindowsVistaOrLater();
