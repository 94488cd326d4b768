/*
 * Cleans output paths, creates their missing folders and appends one file onto another. CleanPath
 * strips wildcards and turns backslashes into "/". CreateFolderTree and AppendFile both work under
 * the caller's trust: one walks an absolute path, the other opens the destination as an output.
 * When an output open is refused with access denied, AppendFile calls LogOutputRefusal, which logs
 * the fault and the refusal that the thread's last output call noted.
 */
#include "common/path.h"

#include <vector>

#include "common/exception.h"
#include "common/log.h"
#include "common/stringtools.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/output_actor.h"
#include "platform/output_file.h"
#include "platform/path_walk.h"
#include "platform/output_refusal.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kFile = L"path";
constexpr std::size_t kCopyBlock = 1 << 20;

}  // namespace

std::wstring CleanPath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) {
    // Wildcards are dropped, not replaced, so "a*b?\c" becomes "ab/c".
    if (c == L'*' || c == L'?') continue;
    out += (c == L'\\') ? L'/' : c;
  }
  return out;
}

void CreateFolderTree(const std::wstring& path, const platform::PathTrust& trust) {
  // The empty check comes first, so path[0] is never read on an empty string.
  if (path.empty() || path[0] != L'/') {
    throw Exception(L"Incorrect path format in Write File action", 31, kFile);
  }
  platform::OutputActor actor(trust);
  platform::PathParent parent;
  if (!platform::OpenPathParent(platform::ToUtf8(path), true, &actor, &parent)) {
    Log::Instance().Error(L"Problem creating folder " + path + L", error: " +
                          UnsignedToString(platform::GetLastError()));
  }
}

void AppendFile(const std::wstring& source, const std::wstring& destination,
                const platform::PathTrust& trust) {
  const platform::FileHandle in = platform::OpenFile(
      platform::ToUtf8(source), win::GENERIC_READ, 0, win::OPEN_EXISTING);
  // The source is opened before the destination, so a missing source throws before any output file
  // is created or touched.
  if (!in.valid()) throw Exception(platform::GetLastError(), 47, kFile);
  platform::OutputFile output;
  if (!output.Open(platform::ToUtf8(destination), platform::OutputWrite::kAppend, 0, trust)) {
    // The error is read before LogOutputRefusal runs, since its logging could overwrite the
    // thread's last error.
    const win::DWORD error = platform::GetLastError();
    if (error == win::ERROR_ACCESS_DENIED) LogOutputRefusal();
    throw Exception(error, 50, kFile);
  }
  const platform::FileHandle& out = output.file();
  // The destination opened for append is sought to its end, so the copied bytes land after what it
  // already holds.
  if (!platform::SeekToEnd(out)) throw Exception(platform::GetLastError(), 51, kFile);
  // One buffer of 1 << 20 = 1,048,576 bytes is reused. A 2.5 MiB source takes reads of 1, 1 and
  // 0.5 MiB, then a fourth read returns 0 and ends the loop.
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    const long long got = platform::ReadFile(in, buffer.data(), buffer.size());
    // got is tested before the cast, so a negative result never becomes a huge size_t length.
    if (got <= 0) break;
    if (!platform::WriteFile(out, buffer.data(), static_cast<std::size_t>(got))) {
      throw Exception(platform::GetLastError(), 57, kFile);
    }
  }
}

void LogOutputRefusal() {
  // The fault and the refusal are logged independently; either, both or neither may appear.
  if (const auto fault = platform::TakeFirstOutputFault()) {
    Log::Instance().Error(platform::FromUtf8(*fault));
  }
  if (const auto refusal = platform::TakeRefusal()) {
    Log::Instance().Error(L"Refused " + platform::FromUtf8(platform::RefusalText(*refusal)));
  }
}
