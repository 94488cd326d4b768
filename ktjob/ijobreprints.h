// IJobReprints: how many reprints lie behind a job, for the print service
// alone.
//
// A job that a person printed has none behind it; a job that a reprint (the
// Reprint action, or the job object's RePrint) made from a received job has
// one more than that job. The spooler keeps the number with every job a
// reprint makes (DocInfo1::reprints); the service puts the number of the
// job it receives into the job object, and a reprint hands it on, one more,
// to the job it makes. A reprint that would make a job with more than
// kMostReprints behind it is refused: virtual printers that reprint to each
// other end there instead of looping for ever.
//
// The job object answers QueryInterface for IJobReprints, but its members
// have no dispids: scripts and field tokens never see the number. A job
// object that lacks the interface counts none behind its job.
#pragma once

#include <string>

#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/spooler/spooler.h"

// {7FE8A234-EBC6-496D-A880-37F52AF9A090}
inline constexpr platform::com::IID IID_IJobReprints{
    0x7FE8A234, 0xEBC6, 0x496D, {0xA8, 0x80, 0x37, 0xF5, 0x2A, 0xF9, 0xA0, 0x90}};

// The most reprints behind a job: reprints from the job a person printed,
// through other virtual printers, that still go out (the spooler's bound).
inline constexpr platform::com::ULONG kMostReprints = platform::spooler::kMostReprints;

class IJobReprints : public platform::com::IUnknown {
 public:
  using HRESULT = platform::com::HRESULT;
  using ULONG = platform::com::ULONG;

  virtual HRESULT get_Reprints(ULONG* pVal) = 0;
  virtual HRESULT put_Reprints(ULONG newVal) = 0;
};

// The refusal of a reprint to printer_name from a job that has
// kMostReprints behind it already.
inline std::wstring ReprintChainRefusal(const std::wstring& printer_name) {
  return L"Reprint to " + printer_name + L" refused: the job comes from " +
         std::to_wstring(kMostReprints) +
         L" reprints in a row already; virtual printers that reprint to each other would loop "
         L"for ever.";
}
