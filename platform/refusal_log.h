// Refused connections to a pipe, logged at most once per account per minute.
//
// Pipes that every local account may connect to refuse some connections: a
// job pipe every one that does not come from the spooler's side, the
// spooler's socket those of an account that holds all it may and those it
// ends for a request that broke its rules. A line for each let one account
// write hundreds of thousands of lines in a minute and rotate every earlier
// line out of the log. Here the first refusal of an account gives its line
// at once; the refusals that follow within the minute are only counted, and
// their count is said once the minute is over: by Flush, which the pipe's
// server calls when UntilDue has passed, or by the account's next refusal.
// A counted minute starts the next minute of counting, so an account that
// keeps connecting gets one line a minute.
//
// Lines:
//   "Refused a connection to " + pipe + " from user id " + uid
//   "Refused " + count + " more connections from user id " + uid +
//       " in the last minute, the last to " + pipe
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class RefusalLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit RefusalLog(Clock now = &std::chrono::steady_clock::now) : now_(std::move(now)) {}
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // The process's own (the service's, shared by all its job pipes).
  static RefusalLog& Instance();

  // Notes a refused connection to the pipe; the line to log now, if any.
  std::optional<std::wstring> Refuse(uid_t uid, const std::wstring& pipe);
  // The count lines of the accounts whose minute is over; an account whose
  // minute passed without a refusal is forgotten.
  std::vector<std::wstring> Flush();
  // How long until Flush has a count to say; nullopt when nothing is counted.
  std::optional<std::chrono::milliseconds> UntilDue() const;

 private:
  struct Account {
    std::chrono::steady_clock::time_point since;  // start of its minute
    std::uint64_t more = 0;                       // refused since its last line
    std::wstring last_pipe;
  };

  static std::wstring FirstLine(uid_t uid, const std::wstring& pipe);
  static std::wstring CountLine(uid_t uid, const Account& account);

  Clock now_;
  mutable std::mutex mutex_;
  std::map<uid_t, Account> accounts_;
};

}  // namespace platform
