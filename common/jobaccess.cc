/*
 * Wraps calls on an Ijob, given as pointers to its getter and setter members, so each failed
 * HRESULT becomes a thrown ComError and each value arrives as a plain C++ type. Reprints and
 * account live on the IJobOrigin interface, which OriginOf looks up anew on each call. When the
 * job does not offer it, reads give zero or empty text and writes do nothing.
 */
#include "common/jobaccess.h"

#include "ktjob/ijoborigin.h"
#include "platform/com/unknown.h"

using platform::com::Bstr;

namespace {

// Returns an empty pointer, not an exception, when the job lacks the interface; callers test it
// and skip the call.
platform::com::ComPtr<IJobOrigin> OriginOf(Ijob* job) {
  platform::com::ComPtr<IJobOrigin> origin;
  if (platform::com::FAILED(job->QueryInterface(IID_IJobOrigin, origin.PutVoid()))) {
    return platform::com::ComPtr<IJobOrigin>();
  }
  return origin;
}

}  // namespace

std::wstring BstrToString(platform::com::BSTR text) { return platform::com::BstrToWString(text); }

std::wstring JobText(Ijob* job, JobTextGetter getter) {
  Bstr value;
  CheckJobCall((job->*getter)(value.Put()));
  return value.Str();
}

platform::com::LONG JobLong(Ijob* job, JobLongGetter getter) {
  platform::com::LONG value = 0;
  CheckJobCall((job->*getter)(&value));
  return value;
}

bool JobFlag(Ijob* job, JobFlagGetter getter) {
  platform::com::VARIANT_BOOL value = platform::com::VARIANT_FALSE;
  CheckJobCall((job->*getter)(&value));
  return value != platform::com::VARIANT_FALSE;
}

platform::com::DATE JobDate(Ijob* job, JobDateGetter getter) {
  platform::com::DATE value = 0.0;
  CheckJobCall((job->*getter)(&value));
  return value;
}

void SetJobText(Ijob* job, JobTextSetter setter, const std::wstring& text) {
  const Bstr value(text);
  if (value.IsNull()) throw ComError(win::E_OUTOFMEMORY);
  CheckJobCall((job->*setter)(value.Get()));
}

void SetJobLong(Ijob* job, JobLongSetter setter, platform::com::LONG value) {
  CheckJobCall((job->*setter)(value));
}

void SetJobFlag(Ijob* job, JobFlagSetter setter, bool value) {
  CheckJobCall((job->*setter)(value ? platform::com::VARIANT_TRUE : platform::com::VARIANT_FALSE));
}

platform::com::ULONG JobReprints(Ijob* job) {
  platform::com::ULONG count = 0;
  if (const auto origin = OriginOf(job)) CheckJobCall(origin->get_Reprints(&count));
  return count;
}

void SetJobReprints(Ijob* job, platform::com::ULONG count) {
  if (const auto origin = OriginOf(job)) CheckJobCall(origin->put_Reprints(count));
}

std::wstring JobAccount(Ijob* job) {
  Bstr account;
  if (const auto origin = OriginOf(job)) CheckJobCall(origin->get_Account(account.Put()));
  return account.Str();
}

void SetJobAccount(Ijob* job, const std::wstring& account) {
  const Bstr value(account);
  // The text is converted before the interface is looked up, so a failed conversion throws even
  // for a job that does not keep the account.
  if (value.IsNull()) throw ComError(win::E_OUTOFMEMORY);
  if (const auto origin = OriginOf(job)) CheckJobCall(origin->put_Account(value.Get()));
}
