// Script ("Script"): runs an administrator's script on the job in a script
// engine, VBScript by default. The script sees the job as the global named
// item "JobInfo" (common/scriptsite.h): it reads the job's properties and
// may change its fields and flow flags (SkipNextAction, AbortJob) for the
// actions that follow, and log through JobInfo.LogMessage.
//
// Element "Script": "Language", "Code", "TestFields" (texts). TestFields is
// a second script that only the manager's script editor runs, to give a
// test job its fields; the service never runs it.
#pragma once

#include <string>

#include "common/actions/actionobject.h"

class Script final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;
  // The TestFields of a new action.
  static const wchar_t* const kDefaultTestFields;

  Script();

  // Logs "Running script." and runs Code in the engine of Language. Engine,
  // parse and run-time errors leave as the script host's Exception.
  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Script"; }
  // Code's start: its first character, then up to (not including) the first
  // TAB, CR or LF, at most 41 characters in all.
  std::wstring GetSummary() const override;
  std::wstring GetDescription() const override { return L"Run a VBScript script"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Code() const { return code_; }
  void SetCode(const std::wstring& code) { code_ = code; }
  const std::wstring& Language() const { return language_; }
  void SetLanguage(const std::wstring& language) { language_ = language; }
  const std::wstring& TestFields() const { return test_fields_; }
  void SetTestFields(const std::wstring& fields) { test_fields_ = fields; }

 private:
  std::wstring code_;
  std::wstring language_;
  std::wstring test_fields_;
};
