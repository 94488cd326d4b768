// Reading and writing the job object's properties from the system's code.
//
// The job object reports failures as HRESULTs; these helpers turn a failed
// call into a thrown ComError, as the system's generated wrappers did. A
// ComError is not an Exception: an action that lets one escape is recorded by
// its list as an unknown exception.
//
//   std::wstring path = JobText(job, &Ijob::get_PrintFilePath);
//   SetJobFlag(job, &Ijob::put_SkipNextAction, true);
#pragma once

#include <exception>
#include <string>

#include "ktjob/ijob.h"
#include "platform/com/bstr.h"

class ComError final : public std::exception {
 public:
  explicit ComError(platform::com::HRESULT result) : result_(result) {}
  platform::com::HRESULT Result() const { return result_; }
  const char* what() const noexcept override { return "COM error"; }

 private:
  platform::com::HRESULT result_;
};

// Throws ComError for a failed HRESULT.
inline void CheckJobCall(platform::com::HRESULT result) {
  if (platform::com::FAILED(result)) throw ComError(result);
}

// The text of an automation string; empty for a null string.
std::wstring BstrToString(platform::com::BSTR text);

using JobTextGetter = platform::com::HRESULT (Ijob::*)(platform::com::BSTR*);
using JobTextSetter = platform::com::HRESULT (Ijob::*)(platform::com::BSTR);
using JobLongGetter = platform::com::HRESULT (Ijob::*)(platform::com::LONG*);
using JobLongSetter = platform::com::HRESULT (Ijob::*)(platform::com::LONG);
using JobFlagGetter = platform::com::HRESULT (Ijob::*)(platform::com::VARIANT_BOOL*);
using JobFlagSetter = platform::com::HRESULT (Ijob::*)(platform::com::VARIANT_BOOL);
using JobDateGetter = platform::com::HRESULT (Ijob::*)(platform::com::DATE*);

// A null string property reads as the empty text.
std::wstring JobText(Ijob* job, JobTextGetter getter);
platform::com::LONG JobLong(Ijob* job, JobLongGetter getter);
// Any non-zero value is true (a script may store 1).
bool JobFlag(Ijob* job, JobFlagGetter getter);
platform::com::DATE JobDate(Ijob* job, JobDateGetter getter);

void SetJobText(Ijob* job, JobTextSetter setter, const std::wstring& text);
void SetJobLong(Ijob* job, JobLongSetter setter, platform::com::LONG value);
// Stores VARIANT_TRUE (-1) or VARIANT_FALSE (0).
void SetJobFlag(Ijob* job, JobFlagSetter setter, bool value);

// How many reprints lie behind the job (ktjob/ijoborigin.h): none when the
// job object does not keep the number.
platform::com::ULONG JobReprints(Ijob* job);
// Stores the number; a job object that does not keep it is left as it is.
void SetJobReprints(Ijob* job, platform::com::ULONG reprints);

// The account the job belongs to (ktjob/ijoborigin.h): empty for a job that
// is no one account's, and for a job object that does not keep it.
std::wstring JobAccount(Ijob* job);
// Stores the account; a job object that does not keep it is left as it is.
void SetJobAccount(Ijob* job, const std::wstring& account);
