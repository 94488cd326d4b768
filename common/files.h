// The product's registry values and the configuration file's location.
//
// All values live under HKEY_LOCAL_MACHINE "SOFTWARE\Hollinby\Kestrune 3",
// shared by the service and the manager.
#pragma once

#include <cstdint>
#include <string>

// Reads a string value (at most 259 characters). A missing value or key gives
// an empty text; a longer value or one of another type raises Exception from
// the registry error.
std::wstring ReadRegistryString(const std::wstring& name);
// Reads a REG_DWORD value; a missing value gives 0; another type raises.
std::uint32_t ReadRegistryDword(const std::wstring& name);
// Sets a REG_SZ / REG_DWORD value, creating the key when missing; raises
// Exception from the registry error on failure.
void WriteRegistryString(const std::wstring& name, const std::wstring& text);
void WriteRegistryDword(const std::wstring& name, std::uint32_t value);
// Deletes a value; a missing value is no error.
void DeleteRegistryValue(const std::wstring& name);

// The "ConfigFile" value. A missing key or value raises Exception from the
// registry error (source file "files").
std::wstring GetConfigFilePath();
// The folder of the configuration file + "/ports.txt"; a path without a
// separator raises "Port file path not found".
std::wstring GetPortsFilePath();

// Whether the path names an existing file that is no folder.
bool FileExists(const std::wstring& path);
