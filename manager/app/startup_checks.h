// What the manager checks as it starts: that its user may administer
// Kestrune, and that the print service is installed and running (offering to
// start a stopped one). Both reach people only through the seams.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "ktjob/ilog.h"

namespace manager {

// The print service's name in the service database.
inline constexpr const wchar_t* kServiceName = L"Kestrune";

inline constexpr const wchar_t* kNotAdministratorText =
    L"You must have administrator privileges to use Kestrune.";
inline constexpr const wchar_t* kStartQuestionText =
    L"The Kestrune service is not running, would you like to start it now?";
inline constexpr const wchar_t* kStartedText = L"The Kestrune service has been started.";

// Root, or a member of the administrators' group (platform::AdministratorsGroup).
bool IsAdministrator();
// The rule itself: `groups` are the account's groups (the primary one
// included); `admin_group` the administrators' group, when it exists.
bool IsAdministratorAccount(uid_t uid, const std::vector<gid_t>& groups,
                            std::optional<gid_t> admin_group);

// Shows the refusal box for a user who is not an administrator.
void ShowNotAdministrator();

// The service check: waits (up to 100 pauses of 100 ms) while the service is
// starting; when it is stopped asks whether to start it and, on Yes, starts
// it without waiting for it to run and says so. A service that is not
// installed, and a failed query or start, throw Exception.
void CheckService(WindowHandle owner);

// The log's warning box in the manager: the text in a box captioned "Error"
// (installed with Log::SetWarningBox).
void LogWarningBox(const WindowHandle& owner, const std::wstring& text);

}  // namespace manager
