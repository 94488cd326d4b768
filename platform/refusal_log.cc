#include "platform/refusal_log.h"

#include <algorithm>

namespace platform {

RefusalLog& RefusalLog::Instance() {
  static RefusalLog* log = new RefusalLog();
  return *log;
}

std::wstring RefusalLog::FirstLine(uid_t uid, const std::wstring& pipe) {
  return L"Refused a connection to " + pipe + L" from user id " + std::to_wstring(uid);
}

std::wstring RefusalLog::CountLine(uid_t uid, const Account& account) {
  return L"Refused " + std::to_wstring(account.more) + L" more connections from user id " +
         std::to_wstring(uid) + L" in the last minute, the last to " + account.last_pipe;
}

std::optional<std::wstring> RefusalLog::Refuse(uid_t uid, const std::wstring& pipe) {
  const auto now = now_();
  std::lock_guard<std::mutex> guard(mutex_);
  auto [it, added] = accounts_.try_emplace(uid, Account{now, 0, pipe});
  if (added) return FirstLine(uid, pipe);
  Account& account = it->second;
  if (now - account.since < kPeriod) {
    ++account.more;
    account.last_pipe = pipe;
    return std::nullopt;
  }
  // The minute is over and no Flush said its count: this refusal says it.
  std::wstring line;
  if (account.more == 0) {
    line = FirstLine(uid, pipe);
  } else {
    ++account.more;
    account.last_pipe = pipe;
    line = CountLine(uid, account);
  }
  account = Account{now, 0, pipe};
  return line;
}

std::vector<std::wstring> RefusalLog::Flush() {
  const auto now = now_();
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::wstring> lines;
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    Account& account = it->second;
    if (now - account.since < kPeriod) {
      ++it;
    } else if (account.more == 0) {
      it = accounts_.erase(it);
    } else {
      lines.push_back(CountLine(it->first, account));
      account.since = now;
      account.more = 0;
      ++it;
    }
  }
  return lines;
}

std::optional<std::chrono::milliseconds> RefusalLog::UntilDue() const {
  const auto now = now_();
  std::lock_guard<std::mutex> guard(mutex_);
  std::optional<std::chrono::milliseconds> due;
  for (const auto& [uid, account] : accounts_) {
    if (account.more == 0) continue;
    const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(
                                   account.since + kPeriod - now),
                               std::chrono::milliseconds(0));
    if (!due || left < *due) due = left;
  }
  return due;
}

}  // namespace platform
