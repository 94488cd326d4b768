#include "common/actions/writefileout.h"

#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "common/actions/actionlog.h"
#include "common/actions/outputtrust.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/mangle.h"
#include "common/path.h"
#include "common/sxp/writer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/text.h"

namespace {

const SXP::Tag kPath("Path");
const SXP::Tag kAppend("Append");

// Moves source onto target, replacing it: a rename where both lie on one file
// system, else a flushed copy followed by deleting the source, so the data
// exists on disk in at least one place at every moment. Either way the
// output gets the owner and access a copy leaves (platform/output_file.h),
// not the spool file's private one.
win::DWORD MoveFileData(const std::string& source, const std::string& target,
                        const platform::PathTrust& trust) {
  if (platform::MoveFileNoFollow(source, target, trust)) return win::ERROR_SUCCESS;
  const win::DWORD error = platform::GetLastError();
  if (error != win::ERROR_NOT_SAME_DEVICE) return error;
  const win::DWORD copy_error = platform::CopyFileDataNoFollow(source, target, true, trust);
  if (copy_error != win::ERROR_SUCCESS) return copy_error;
  if (!platform::DeleteFile(source)) return platform::GetLastError();
  return win::ERROR_SUCCESS;
}

}  // namespace

const SXP::Tag WriteFileOut::kClassTag("WriteFileOut");

void WriteFileOut::Run(Ijob* job, bool isLast) {
  const std::wstring target = CleanPath(ManglePath(path_, job));
  const platform::PathTrust trust = OutputTrust(job, path_);
  CreateFolderTree(target, trust);
  const std::wstring source = JobText(job, &Ijob::get_PrintFilePath);
  if (append_) {
    ActionLog().Write(L"Appending to file://" + target);
    AppendFile(source, target, trust);
    return;
  }
  ActionLog().Write(L"Writing to file://" + target);
  const std::string from = platform::ToUtf8(source);
  const std::string to = platform::ToUtf8(target);
  const win::DWORD error = isLast ? MoveFileData(from, to, trust)
                                  : platform::CopyFileDataNoFollow(from, to, false, trust);
  if (error != win::ERROR_SUCCESS) {
    if (error == win::ERROR_ACCESS_DENIED) LogOutputRefusal();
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
