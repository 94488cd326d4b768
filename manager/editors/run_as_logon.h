// The Run As editor's logon check before OK: the texts on screen (not yet
// the action's) are checked through the logon check seam (seams.h), so a
// wrong name or password is caught while the administrator is still at the
// dialog. The password is never logged or shown.
#pragma once

#include <string>

namespace manager {

inline constexpr wchar_t kRunAsLogonRefused[] = L"Unable to logon to account, check details.";
inline constexpr wchar_t kRunAsServiceNotRunning[] =
    L"The account cannot be checked: the Kestrune service is not running. Start the service, "
    L"or run the manager as root, and try again.";

// Empty when the account logs on with the password; otherwise the text the
// editor shows (caption "Kestrune error", OK only, no icon): the service's
// own text when the check needed the service and it is not running, else
// the refusal's text (the system's reason is not shown).
std::wstring RunAsLogonRefusal(const std::wstring& account, const std::wstring& domain,
                               const std::wstring& password);

}  // namespace manager
