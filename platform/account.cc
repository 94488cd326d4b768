#include "platform/account.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/group_list.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsThisMachine(std::wstring_view domain) {
  if (domain.empty() || domain == L".") return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  const std::string name = ToUtf8(domain);
  return strcasecmp(name.c_str(), host) == 0;
}

// Answers PAM's prompts: the password for hidden ones. Visible prompts and
// messages get no answer: pam_start has named the user already.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  const auto* password = static_cast<const std::string*>(data);
  auto* answers = static_cast<pam_response*>(calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (answers == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
      answers[i].resp = strdup(password->c_str());
      if (answers[i].resp == nullptr) {
        for (int j = 0; j < i; ++j) {
          if (answers[j].resp) {
            explicit_bzero(answers[j].resp, strlen(answers[j].resp));
            free(answers[j].resp);
          }
        }
        free(answers);
        return PAM_BUF_ERR;
      }
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

}  // namespace

win::DWORD LookupAccount(const std::string& name, Account* account) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (name.empty() || getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return FailWith(win::ERROR_NO_SUCH_USER);
  }
  account->name = found->pw_name;
  account->uid = found->pw_uid;
  account->gid = found->pw_gid;
  account->home = found->pw_dir != nullptr ? found->pw_dir : "";
  if (!GroupListOf(found->pw_name, found->pw_gid, &account->groups) || account->groups.empty()) {
    account->groups.assign(1, found->pw_gid);
  }
  return win::ERROR_SUCCESS;
}

win::DWORD LogonUser(std::wstring_view user, std::wstring_view domain, std::wstring_view password,
                     Account* account) {
  if (!IsThisMachine(domain)) return FailWith(win::ERROR_NO_SUCH_DOMAIN);
  const std::string name = ToUtf8(user);
  Account found;
  if (name.empty() || LookupAccount(name, &found) != win::ERROR_SUCCESS) {
    return FailWith(win::ERROR_LOGON_FAILURE);
  }
  std::string secret = ToUtf8(password);
  const pam_conv conversation{&Converse, &secret};
  pam_handle_t* pam = nullptr;
  int status = pam_start(kPamService, name.c_str(), &conversation, &pam);
  win::DWORD error = win::ERROR_SUCCESS;
  if (status != PAM_SUCCESS) {
    error = win::ERROR_LOGON_FAILURE;
  } else {
    status = pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (status != PAM_SUCCESS) {
      error = win::ERROR_LOGON_FAILURE;
    } else {
      status = pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
      if (status != PAM_SUCCESS) error = win::ERROR_ACCOUNT_RESTRICTION;
    }
  }
  if (pam != nullptr) pam_end(pam, status);
  explicit_bzero(secret.data(), secret.size());
  if (error != win::ERROR_SUCCESS) return FailWith(error);
  *account = std::move(found);
  return win::ERROR_SUCCESS;
}

}  // namespace platform
