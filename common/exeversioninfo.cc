/*
 * Finds the running executable's path and version through the platform layer and raises Exception
 * when either cannot be had. It also packs the version's build and revision parts into one number.
 */
#include "common/exeversioninfo.h"

#include "common/exception.h"
#include "platform/error.h"
#include "platform/root.h"
#include "platform/text.h"

namespace {
constexpr const wchar_t* kFile = L"exeversioninfo";
}  // namespace

std::wstring GetModulePath() {
  const std::string path = platform::ExecutablePath();
  if (path.empty()) throw Exception(win::ERROR_FILE_NOT_FOUND, 14, kFile);
  return platform::FromUtf8(path);
}

platform::FileVersion GetFileVersion(const std::wstring& path) {
  platform::FileVersion version;
  if (!platform::ReadFileVersion(platform::ToUtf8(path), &version)) {
    throw Exception(platform::GetLastError(), 21, kFile);
  }
  return version;
}

std::uint32_t GetBuildNumber() {
  const platform::FileVersion v = GetFileVersion(GetModulePath());
  // For example, build 3 and revision 7 give 3 << 16 | 7 = 196615.
  return (static_cast<std::uint32_t>(v.build) << 16) | v.revision;
}

bool IsWindowsVistaOrLater() { return true; }
