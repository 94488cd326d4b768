// The interfaces every action shares.
//
// An action holds its settings, stores and reads them as one element of the
// configuration XML (SXP::IPersistObj), runs on a job and describes itself
// for the manager's lists. Conventions every action follows:
//   - settings are fields with fixed defaults set by the constructor; an
//     action with a UID makes a new one there (NewUid, uid.h);
//   - WriteElement writes every setting, defaults included, in the type's
//     fixed order, then its child actions; booleans as "true"/"false";
//   - EndElement reads the settings it recognises by IElement::IsA: texts
//     with Retrieve, booleans true exactly for the text "true", integers
//     with StringToLong; missing elements keep their defaults, unknown ones
//     are ignored;
//   - texts that may hold field tokens are expanded with Mangle (ManglePath
//     for paths) when the action runs.
//
// Actions are owned through shared pointers made for the concrete class and
// held as std::shared_ptr<IActionObject>. A time-out action is reached from
// that pointer by dynamic_cast<ITimeoutAction*>, never stored as such.
// Actions run on the service thread only, one job at a time; OnTimeout runs
// on the same thread between jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/sxp/persist.h"
#include "ktjob/ijob.h"

class IActionObject : public SXP::IPersistObj {
 public:
  // Performs the action on the job. The action reads the properties it needs
  // and may set SkipNextAction (the enclosing list skips its next action),
  // AbortJob (the enclosing lists stop after this action) and its result
  // properties. isLast is true only when no other action runs on this job
  // afterwards; only then may the action consume the spool file (move it
  // away instead of copying it). Failure is reported by throwing Exception
  // (or a type derived from it); the enclosing list records and logs it.
  virtual void Run(Ijob* job, bool isLast) = 0;

  // The type's display name, a one-line summary of this instance's settings
  // (two for a Conditional), and one sentence about the type.
  virtual std::wstring GetName() const = 0;
  virtual std::wstring GetSummary() const = 0;
  virtual std::wstring GetDescription() const = 0;

  // Whether the action can run now (a Reprint's printer is installed ...).
  virtual bool IsAvailable() const { return true; }

 protected:
  ~IActionObject() = default;
};

using ActionPtr = std::shared_ptr<IActionObject>;

// Actions that act on a timer (action groups, Run As, Accumulate).
class ITimeoutAction {
 public:
  // Milliseconds until the action wants OnTimeout: 0 due now, kNoTimeout
  // never.
  virtual std::uint32_t GetTimeout() = 0;
  // Called after every reload or time-out wake-up of the service, whether or
  // not the action is due; the action acts only when it is.
  virtual void OnTimeout() = 0;

 protected:
  ~ITimeoutAction() = default;
};

inline constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

// The smaller of two time-outs where kNoTimeout means none.
inline std::uint32_t EarlierTimeout(std::uint32_t a, std::uint32_t b) {
  if (a == kNoTimeout) return b;
  if (b == kNoTimeout) return a;
  return a < b ? a : b;
}
