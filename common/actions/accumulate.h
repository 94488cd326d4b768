// Accumulate ("Accumulate"): collects print jobs into one. Every job it sees
// is appended to a held file; when a trigger fires -- the held data reached
// a page count or a size, a search text was found, or no job came for a
// while -- its child actions run once on the joined job and the held data is
// discarded.
//
// Element "Accumulate": "UID", "FileSizeTriggerEnabled",
// "SearchTriggerEnabled", "TimeoutTriggerEnabled", "TimeoutSeconds",
// "FileSize", "FileSizeUnit", "SearchTriggerText", "SearchType", "Actions".
//
// Held state, named by the UID so it survives reloads and restarts:
//   RawFolder + "/" + UID      the held jobs' spool files, joined in arrival
//                              order; its last write is the last held job's
//                              time
//   registry UID (REG_DWORD)   held pages: the sum of TotalPages x Copies
//   UID + "-printer", "-documentname", "-username", "-machinename" (REG_SZ)
//                              the last held job's names
//   UID + "-jointowners" (REG_DWORD)
//                              1 once held jobs came from more than one
//                              user: the joined job is then no one's, and
//                              its outputs root's (outputtrust.h), whatever
//                              user name it carries
//   spooler store (service_held) each appended job's part, charged to the
//                              job's account in the disk's share
//                              (common/helddata.h) until the held file is
//                              removed or emptied
//
// Triggers: FileSizeUnit 1 counts whole megabytes of held data, any other
// unit held pages; each fires when the count reaches FileSize. SearchType 0
// looks for SearchTriggerText in the job's document name (an empty text is
// always found); any other type looks for it in the held data, as UTF-8
// bytes (an empty text is never found there). The time-out fires
// TimeoutSeconds after the held file's last write, through the service's
// main loop (OnTimeout), with a new job object that carries the last held
// job's names, a new serial number and DataType "RAW".
//
// The joined job's TotalPages is the held page count, Copies 1 and Size the
// held data's byte count (its low 32 bits beyond 4 GiB). After a trigger in
// Run the job is put back as it arrived for the actions that follow.
//
// Inside a Run As the held data stays the service's: it is appended,
// searched and removed as the service, and only the children run as the
// account, which may read the joined file while they run
// (common/actions/printfileaccess.h). A release by time runs as the service.
//
// Failures while the main loop asks for the time-out or fires it are logged
// and never leave the action: a release that failed before the children ran
// is tried again one full time-out later. Held data that cannot be removed
// after its release is emptied instead; if even that fails, it is logged and
// not released again by time in this service run.
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionobject.h"
#include "common/actions/actions.h"

class Accumulate final : public IActionObject, public ITimeoutAction {
 public:
  static const SXP::Tag kClassTag;

  // A new UID; all triggers off; 30 seconds, 100 pages, empty search text
  // in the document name.
  Accumulate();

  void Run(Ijob* job, bool isLast) override;

  std::uint32_t GetTimeout() override;
  void OnTimeout() override;

  std::wstring GetName() const override { return L"Accumulate"; }
  // "Trigger on " + the enabled triggers ("timeout", "file size", "search
  // text"), joined by ", " and a final " and ".
  std::wstring GetSummary() const override;
  std::wstring GetDescription() const override { return L"Hold documents and wait for a trigger"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  // The held file: RawFolder + "/" + UID. Raises when RawFolder cannot be
  // read.
  std::wstring GetAccumulatedFilePath() const;
  // The held page count (0 when nothing is held).
  std::uint32_t GetPageCount() const;

  const std::wstring& Uid() const { return uid_; }
  void SetUid(const std::wstring& uid) { uid_ = uid; }
  bool TimeoutTriggerEnabled() const { return timeout_trigger_enabled_; }
  void SetTimeoutTriggerEnabled(bool on) { timeout_trigger_enabled_ = on; }
  bool FileSizeTriggerEnabled() const { return file_size_trigger_enabled_; }
  void SetFileSizeTriggerEnabled(bool on) { file_size_trigger_enabled_ = on; }
  bool SearchTriggerEnabled() const { return search_trigger_enabled_; }
  void SetSearchTriggerEnabled(bool on) { search_trigger_enabled_ = on; }
  int TimeoutSeconds() const { return timeout_seconds_; }
  void SetTimeoutSeconds(int seconds) { timeout_seconds_ = seconds; }
  int FileSize() const { return file_size_; }
  void SetFileSize(int size) { file_size_ = size; }
  int FileSizeUnit() const { return file_size_unit_; }
  void SetFileSizeUnit(int unit) { file_size_unit_ = unit; }
  const std::wstring& SearchTriggerText() const { return search_trigger_text_; }
  void SetSearchTriggerText(const std::wstring& text) { search_trigger_text_ = text; }
  int SearchType() const { return search_type_; }
  void SetSearchType(int type) { search_type_ = type; }

  Actions& children() { return children_; }
  const Actions& children() const { return children_; }

 private:
  void AppendJob(Ijob* job);
  bool CheckTriggers(Ijob* job);
  bool FileSizeTriggerFired();
  bool SearchTriggerFired(Ijob* job);
  // The held data's size in bytes; 0 when nothing is held.
  std::uint64_t HeldBytes() const;
  std::uint64_t GetFileSizeMB() const { return HeldBytes() / (1u << 20); }
  // Milliseconds until the time-out, kNoTimeout for none; raises.
  std::uint32_t TimeoutRemaining() const;
  void ReleaseOnTimeout();
  void Reset();

  std::wstring uid_;
  bool timeout_trigger_enabled_ = false;
  bool file_size_trigger_enabled_ = false;
  bool search_trigger_enabled_ = false;
  int timeout_seconds_ = 30;
  int file_size_ = 100;
  std::wstring search_trigger_text_;
  int file_size_unit_ = 0;
  int search_type_ = 0;
  Actions children_;
};
