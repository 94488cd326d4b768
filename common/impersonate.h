// Impersonate: the calling thread acts as a logged-on account for a scope.
//
// Only the calling thread changes (platform/impersonation.h); the process's
// other threads keep the service's identity. The destructor returns the
// thread to the service's identity on every way out of the scope; when the
// system refuses that, the process ends rather than going on as the account.
#pragma once

#include "common/noncopyable.h"
#include "common/user.h"
#include "platform/impersonation.h"

class Impersonate : public Noncopyable {
 public:
  // Raises Exception from the error (source "impersonate") when the thread
  // cannot take the account's identity; the thread is then unchanged.
  explicit Impersonate(const User& user);
  ~Impersonate();

 private:
  platform::ThreadIdentity saved_;
};
