/*
 * Construction switches the calling thread to the user's account and keeps its prior identity in
 * saved_; destruction reverts to saved_.
 */
#include "common/impersonate.h"

#include "common/exception.h"

namespace {
constexpr unsigned kLineImpersonate = 15;
}  // namespace

Impersonate::Impersonate(const User& user) {
  if (const win::DWORD error = platform::ImpersonateOnThisThread(user.account(), &saved_)) {
    throw Exception(error, kLineImpersonate, L"impersonate");
  }
}

Impersonate::~Impersonate() { platform::RevertThisThread(saved_); }
