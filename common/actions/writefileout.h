// WriteFileOut ("Write File"): puts the job's spool file at a path built from
// the job's fields: as a copy, as a move when it is the job's last action, or
// appended to an existing file.
//
// Element "WriteFileOut": "Path", "Append".
//
// The path's field tokens are expanded with ManglePath (a job's values
// cannot add folders or climb out of the configured one), then cleaned
// (CleanPath); it must be absolute. Missing folders are created. As the last
// action the spool file is renamed onto the target (copied, flushed and then
// deleted across file systems); otherwise it is copied, replacing the target.
// A failed copy or move raises "WriteFile action: Error writing file " + the
// system's text for the error.
//
// Targets are often in folders other accounts may write. The path is walked
// without following a link or entering a folder another account planted
// there (platform/path_walk.h, trusting the job's owner as well), and the
// target is written as an output (platform/output_file.h): the job owner's
// where the owner may write, else root's; in a folder others may write, a
// copy or a move replaces whatever is at the name (a read-only file and a
// folder aside) as a new file, and an append writes only into a file of a
// trusted owner; no output is ever set-id. A refusal (access denied) is
// logged with what was refused and why, before the error.
#pragma once

#include <string>

#include "common/actions/actionobject.h"

class WriteFileOut final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Write File"; }
  // The path as configured, tokens not expanded.
  std::wstring GetSummary() const override { return path_; }
  std::wstring GetDescription() const override { return L"Write file to local or network path"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Path() const { return path_; }
  void SetPath(const std::wstring& path) { path_ = path; }
  bool Append() const { return append_; }
  void SetAppend(bool append) { append_ = append; }

 private:
  bool append_ = false;
  std::wstring path_;
};
