// RunAs ("Run As User"): an action group whose children run under another
// local account.
//
// Element "RunAs": "Account", "Domain", "Password" (protected), "Actions".
//
// Running: the account is logged on (PAM) and the service thread takes its
// identity for exactly the time the children run (ActionList::RunChildren);
// it returns to the service's identity on every way out, after a failing
// child too. Files the children write belong to the account and programs
// they start run as the account. The service's own bookkeeping meanwhile
// (its log, registry store, spool and queue) steps out to the service's
// identity (platform::ServiceIdentityScope), so nothing of the job's record
// is lost for want of the account's rights.
//
// The job's print file: for the time the children run the account may read
// that one file and pass through its folder (PrintFileAccess, taken back
// afterwards), so what the children start or write can use it. The children
// are never told they are the job's last action: they copy the print file
// rather than move it out of the service's spool folder.
//
// Only accounts of this machine exist: Domain "." (the default), empty or
// this machine's name; any other domain fails the logon with error 1355.
//
// Time-outs of the children (GetTimeout, OnTimeout) are theirs, handled
// without a logon: a timer-driven child runs as the service.
//
// The password is held in plain text in memory only; in the file it is
// sealed with the machine key (common/actions/sealedpassword.h). A stored
// password that cannot be opened here is written back as it was stored.
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionobject.h"
#include "common/actions/actions.h"
#include "common/actions/sealedpassword.h"

class RunAs final : public IActionObject, public ITimeoutAction {
 public:
  static const SXP::Tag kClassTag;

  // Account empty, Domain ".", Password empty, no children.
  RunAs();

  void Run(Ijob* job, bool isLast) override;

  std::uint32_t GetTimeout() override { return children_.GetTimeout(); }
  void OnTimeout() override { children_.OnTimeout(); }

  std::wstring GetName() const override { return L"Run As User"; }
  std::wstring GetSummary() const override { return L"Run as " + account_; }
  std::wstring GetDescription() const override {
    return L"Run actions under a different user account";
  }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Account() const { return account_; }
  void SetAccount(const std::wstring& account) { account_ = account; }
  const std::wstring& Domain() const { return domain_; }
  void SetDomain(const std::wstring& domain) { domain_ = domain; }
  const std::wstring& Password() const { return password_.Text(); }
  void SetPassword(const std::wstring& password) { password_.Set(password); }
  // The stored password, with why it could not be opened when it was read.
  const SealedPassword& StoredPassword() const { return password_; }

  Actions& children() { return children_; }
  const Actions& children() const { return children_; }

 private:
  Actions children_;
  std::wstring account_;
  std::wstring domain_ = L".";
  SealedPassword password_;
};
