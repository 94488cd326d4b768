/*
 * Deletes the held file on destruction, retrying with pauses through an injectable sleeper and
 * logging when every attempt has failed.
 */
#include "common/tempfile.h"

#include <thread>

#include "common/log.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/text.h"

TempFile::TempFile(const std::wstring& path)
    : TempFile(path, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

TempFile::TempFile(const std::wstring& path, Sleeper sleep) : path_(path), sleep_(std::move(sleep)) {}

TempFile::~TempFile() {
  const std::string path = platform::ToUtf8(path_);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A file that is already gone counts as deleted.
    if (platform::DeleteFile(path) || platform::GetLastError() == win::ERROR_FILE_NOT_FOUND) return;
    // There is no pause after the last attempt, so 300 attempts wait 299 times 100 ms.
    if (attempt < kAttempts) sleep_(kPause);
  }
  try {
    Log::Instance().Error(L"Unable to delete temp file: " + path_);
  } catch (...) {
    // A destructor must not throw; the file stays, which the line reports.
  }
}
