#include "platform/refusal_log.h"

#include <algorithm>

namespace platform {

RefusalLog& RefusalLog::Instance() {
  static RefusalLog* log = new RefusalLog();
  return *log;
}

std::wstring RefusalLog::FirstLine(const Key& key, const std::wstring& what, const std::wstring& reason) {
  if (key.first == Kind::kSpooling) {
    return L"Refused to spool a document of user " + key.second + L" to " + what + L": " + reason;
  }
  return L"Refused a connection to " + what + L" from user id " + key.second;
}

std::wstring RefusalLog::CountLine(const Key& key, const Account& account) {
  if (key.first == Kind::kSpooling) {
    return L"Refused " + std::to_wstring(account.more) + L" more documents of user " + key.second +
           L" for want of disk space in the last minute, the last to " + account.last;
  }
  return L"Refused " + std::to_wstring(account.more) + L" more connections from user id " +
         key.second + L" in the last minute, the last to " + account.last;
}

std::optional<std::wstring> RefusalLog::Refuse(uid_t uid, const std::wstring& pipe) {
  return Refuse(Key{Kind::kConnection, std::to_wstring(uid)}, pipe);
}

std::optional<std::wstring> RefusalLog::RefuseSpooling(const std::wstring& account,
                                                       const std::wstring& printer,
                                                       const std::wstring& reason) {
  return Refuse(Key{Kind::kSpooling, account}, printer, reason);
}

std::optional<std::wstring> RefusalLog::Refuse(const Key& key, const std::wstring& what,
                                               const std::wstring& reason) {
  const auto now = now_();
  MutexLock guard(mutex_);
  auto [it, added] = accounts_.try_emplace(key, Account{now, 0, what});
  if (added) return FirstLine(key, what, reason);
  Account& account = it->second;
  if (now - account.since < kPeriod) {
    ++account.more;
    account.last = what;
    return std::nullopt;
  }
  // The minute is over and no Flush said its count: this refusal says it.
  std::wstring line;
  if (account.more == 0) {
    line = FirstLine(key, what, reason);
  } else {
    ++account.more;
    account.last = what;
    line = CountLine(key, account);
  }
  account = Account{now, 0, what};
  return line;
}

std::vector<std::wstring> RefusalLog::Flush() {
  const auto now = now_();
  MutexLock guard(mutex_);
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
  MutexLock guard(mutex_);
  std::optional<std::chrono::milliseconds> due;
  for (const auto& [key, account] : accounts_) {
    if (account.more == 0) continue;
    const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(
                                   account.since + kPeriod - now),
                               std::chrono::milliseconds(0));
    if (!due || left < *due) due = left;
  }
  return due;
}

}  // namespace platform
