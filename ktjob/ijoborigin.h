// IJobOrigin: where a job comes from, for the print service alone: how many
// reprints lie behind it, and the account it belongs to.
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
// The account is the one the spooler recorded for the job: the account that
// printed it, or for a job a reprint made, the account of the job it
// reprints; empty for a job that is no one account's (Accumulate's joined
// job of several owners, and what is reprinted from it). It decides whose
// rights the job's outputs are written with (common/actions/outputtrust.h)
// and whose room on the disk a reprint takes; the user name the job shows
// (Ijob::UserName, "?UN?") is another thing, which a reprint carries along
// and a script may change.
//
// The job object answers QueryInterface for IJobOrigin, but its members
// have no dispids: scripts and field tokens never see them. A job object
// that lacks the interface counts none behind its job and is no one's.
#pragma once

#include <string>

#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/spooler/spooler.h"

// {3C9D51E2-6A07-4F8B-9B1E-52D4C0A7E613}
inline constexpr platform::com::IID IID_IJobOrigin{
    0x3C9D51E2, 0x6A07, 0x4F8B, {0x9B, 0x1E, 0x52, 0xD4, 0xC0, 0xA7, 0xE6, 0x13}};

// The most reprints behind a job: reprints from the job a person printed,
// through other virtual printers, that still go out (the spooler's bound).
inline constexpr platform::com::ULONG kMostReprints = platform::spooler::kMostReprints;

class IJobOrigin : public platform::com::IUnknown {
 public:
  using HRESULT = platform::com::HRESULT;
  using ULONG = platform::com::ULONG;

  virtual HRESULT get_Reprints(ULONG* pVal) = 0;
  virtual HRESULT put_Reprints(ULONG newVal) = 0;
  virtual HRESULT get_Account(platform::com::BSTR* pVal) = 0;
  virtual HRESULT put_Account(platform::com::BSTR newVal) = 0;
};

// The refusal of a reprint to printer_name from a job that has
// kMostReprints behind it already.
inline std::wstring ReprintChainRefusal(const std::wstring& printer_name) {
  return L"Reprint to " + printer_name + L" refused: the job comes from " +
         std::to_wstring(kMostReprints) +
         L" reprints in a row already; virtual printers that reprint to each other would loop "
         L"for ever.";
}
