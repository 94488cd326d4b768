#include "common/actions/runas.h"

#include <memory>

#include "common/actions/actionlist.h"
#include "common/actions/actionlog.h"
#include "common/actions/printfileaccess.h"
#include "common/impersonate.h"
#include "common/jobaccess.h"
#include "common/sxp/writer.h"
#include "common/user.h"
#include "platform/impersonation.h"

namespace {

const SXP::Tag kAccount("Account");
const SXP::Tag kDomain("Domain");
const SXP::Tag kPassword("Password");

}  // namespace

const SXP::Tag RunAs::kClassTag("RunAs");

RunAs::RunAs() = default;

void RunAs::Run(Ijob* job, bool /*isLast*/) {
  ActionLog().Write(L"Running actions as user: " + account_);
  // The logon reads what only the service may read; inside another Run As
  // it is done as the service, so a nested Run As fails with the clear
  // impersonation error rather than a misleading logon error.
  std::unique_ptr<User> user;
  {
    platform::ServiceIdentityScope as_service;
    user = std::make_unique<User>(account_, domain_, password_.Text());
  }
  const PrintFileAccess access(JobText(job, &Ijob::get_PrintFilePath),
                               user->account().uid);
  Impersonate impersonation(*user);
  SetJobFlag(job, &Ijob::put_AbortJob, false);
  SetJobFlag(job, &Ijob::put_SkipNextAction, false);
  SetJobFlag(job, &Ijob::put_Exception, false);
  // The children only ever copy the print file: moved, it would keep the
  // service's ownership where the account's files go, and the account may
  // not take files out of the service's spool folder.
  ActionList::RunChildren(children_, job, false);
}

void RunAs::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  // Sealed before anything is written, so a failure leaves no half element.
  const std::wstring password = password_.Stored();
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kAccount, account_);
  writer.WriteValue(kDomain, domain_);
  writer.WriteValue(kPassword, password);
  writer.WriteObject(children_, attributes);
  writer.EndObject(kClassTag);
}

void RunAs::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ReadActionsElement(parser, element, children_);
}

void RunAs::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kAccount)) {
    element.Retrieve(account_);
  } else if (element.IsA(kDomain)) {
    element.Retrieve(domain_);
  } else if (element.IsA(kPassword)) {
    std::wstring text;
    element.Retrieve(text);
    password_.Read(text, /*plain_text_allowed=*/false);
  }
}
