// Refusals of an account's requests, logged at most once per account and
// kind per minute.
//
// Pipes that every local account may connect to refuse some connections: a
// job pipe every one that does not come from the spooler's side, the
// spooler's socket those of an account that holds all it may and those it
// ends for a request that broke its rules. The spooler refuses documents
// for want of room on the disk (spool_room.h), and says why (no_room.h). A line for each let one account write hundreds of
// thousands of lines in a minute and rotate every earlier line out of the
// log. Here an account's first refusal of a kind gives its line at once;
// the refusals of that kind that follow within the minute are only counted,
// and their count is said once the minute is over: by Flush, which the
// process calls when UntilDue has passed, or by the account's next refusal
// of the kind. A counted minute starts the next minute of counting, so an
// account that keeps trying gets one line a minute.
//
// Lines:
//   "Refused a connection to " + pipe + " from user id " + uid
//   "Refused " + count + " more connections from user id " + uid +
//       " in the last minute, the last to " + pipe
//   "Refused to spool a document of user " + account + " to " + printer +
//       ": " + reason
//   "Refused " + count + " more documents of user " + account +
//       " for want of disk space in the last minute, the last to " + printer
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/lock.h"

namespace platform {

class RefusalLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit RefusalLog(Clock now = &std::chrono::steady_clock::now) : now_(std::move(now)) {}
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // The process's own (the service's, shared by all its job pipes; the
  // spooler's, shared by its socket and its documents).
  static RefusalLog& Instance();

  // Notes a refused connection to the pipe; the line to log now, if any.
  std::optional<std::wstring> Refuse(uid_t uid, const std::wstring& pipe);
  // Notes a document of the account refused for want of disk space, for
  // the reason (no_room.h NoRoomReason); the line to log now, if any.
  std::optional<std::wstring> RefuseSpooling(const std::wstring& account, const std::wstring& printer,
                                             const std::wstring& reason);
  // The count lines of the accounts whose minute is over; an account whose
  // minute passed without a refusal is forgotten.
  std::vector<std::wstring> Flush();
  // How long until Flush has a count to say; nullopt when nothing is counted.
  std::optional<std::chrono::milliseconds> UntilDue() const;

 private:
  // What was refused: each kind has its lines, and is counted apart.
  enum class Kind { kConnection, kSpooling };
  // An account of a kind: a user id's digits or an account's name.
  using Key = std::pair<Kind, std::wstring>;
  struct Account {
    std::chrono::steady_clock::time_point since;  // start of its minute
    std::uint64_t more = 0;                       // refused since its last line
    std::wstring last;                            // what its last refusal was for
  };

  // what: the pipe or the printer; reason: why, for a first line that says it.
  std::optional<std::wstring> Refuse(const Key& key, const std::wstring& what,
                                     const std::wstring& reason = {});
  static std::wstring FirstLine(const Key& key, const std::wstring& what, const std::wstring& reason);
  static std::wstring CountLine(const Key& key, const Account& account);

  Clock now_;
  mutable Mutex mutex_;
  std::map<Key, Account> accounts_ GUARDED_BY(mutex_);
};

}  // namespace platform
