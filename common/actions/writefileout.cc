#include "common/actions/writefileout.h"

#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "common/actions/actionlog.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/mangle.h"
#include "common/path.h"
#include "common/sxp/writer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

const SXP::Tag kPath("Path");
const SXP::Tag kAppend("Append");

constexpr std::size_t kCopyBlock = 1 << 20;

// Copies every byte of source over target (created or truncated); with
// flush the target's data reaches the disk before the call returns. The
// Windows error number on failure, ERROR_SUCCESS otherwise.
win::DWORD CopyFileData(const std::string& source, const std::string& target, bool flush) {
  const platform::FileHandle in =
      platform::OpenFile(source, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  if (!in.valid()) return platform::GetLastError();
  const platform::FileHandle out =
      platform::OpenFile(target, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS);
  if (!out.valid()) return platform::GetLastError();
  // The kernel copies without a round trip through user space where it can.
  for (;;) {
    const ssize_t copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kCopyBlock, 0);
    if (copied == 0) break;
    if (copied < 0) {
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
      return platform::SetLastErrorFromErrno(errno);
    }
  }
  // Whatever the kernel did not copy (a file system without copy_file_range)
  // goes through a buffer, from the offsets reached so far.
  std::vector<char> buffer;
  for (;;) {
    if (buffer.empty()) buffer.resize(kCopyBlock);
    const long long got = platform::ReadFile(in, buffer.data(), buffer.size());
    if (got < 0) return platform::GetLastError();
    if (got == 0) break;
    if (!platform::WriteFile(out, buffer.data(), static_cast<std::size_t>(got))) {
      return platform::GetLastError();
    }
  }
  if (flush && !platform::SyncFile(out)) return platform::GetLastError();
  return win::ERROR_SUCCESS;
}

// Moves source onto target, replacing it: a rename where both lie on one file
// system, else a flushed copy followed by deleting the source, so the data
// exists on disk in at least one place at every moment.
win::DWORD MoveFileData(const std::string& source, const std::string& target) {
  // A rename would carry the spool file's private mode along; the output
  // gets the mode a copy leaves, the replaced file's or a new file's. A file
  // system that keeps no modes (a share mounted without them) refuses the
  // change, and the output is there all the same: that is no failure.
  const unsigned mode = platform::WrittenFileMode(target);
  if (platform::MoveFile(source, target)) {
    platform::SetFileMode(target, mode);
    return win::ERROR_SUCCESS;
  }
  const win::DWORD error = platform::GetLastError();
  if (error != win::ERROR_NOT_SAME_DEVICE) return error;
  const win::DWORD copy_error = CopyFileData(source, target, true);
  if (copy_error != win::ERROR_SUCCESS) return copy_error;
  if (!platform::DeleteFile(source)) return platform::GetLastError();
  return win::ERROR_SUCCESS;
}

}  // namespace

const SXP::Tag WriteFileOut::kClassTag("WriteFileOut");

void WriteFileOut::Run(Ijob* job, bool isLast) {
  const std::wstring target = CleanPath(ManglePath(path_, job));
  CreateFolderTree(target);
  const std::wstring source = JobText(job, &Ijob::get_PrintFilePath);
  if (append_) {
    ActionLog().Write(L"Appending to file://" + target);
    AppendFile(source, target);
    return;
  }
  ActionLog().Write(L"Writing to file://" + target);
  const std::string from = platform::ToUtf8(source);
  const std::string to = platform::ToUtf8(target);
  const win::DWORD error = isLast ? MoveFileData(from, to) : CopyFileData(from, to, false);
  if (error != win::ERROR_SUCCESS) {
    throw Exception(L"WriteFile action: Error writing file " + SystemErrorText(error));
  }
}

void WriteFileOut::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kPath, path_);
  writer.WriteBoolValue(kAppend, append_);
  writer.EndObject(kClassTag);
}

void WriteFileOut::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kPath)) {
    element.Retrieve(path_);
  } else if (element.IsA(kAppend)) {
    append_ = element.GetText() == "true";
  }
}
