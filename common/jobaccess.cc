#include "common/jobaccess.h"

using platform::com::Bstr;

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
