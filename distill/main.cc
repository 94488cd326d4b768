// distill: the PostScript-to-PDF bridge (see distill.h).
#include <iostream>

#include "common/distill_protocol.h"
#include "distill/distill.h"
#include "distill/pdfdistiller.h"
#include "platform/impersonation.h"
#include "platform/root.h"
#include "platform/root_setting.h"

int main(int argc, char** argv) try {
  platform::SetProgramFileMask();
  // What went wrong is said on standard error; the code is that of any
  // failure the bridge did not foresee.
  if (!platform::RootSettingUsable("distill")) return kDistillExitUnknownException;
  // Started under Run As, the bridge works as the account and reaches the
  // service's store (the server's registration) as the service.
  (void)platform::AdoptStartersImpersonation();
  {
    platform::ServiceIdentityScope as_service;
    EnsurePdfDistillerRegistered();
  }
  return DistillMain(argc, argv, DefaultDistillEnvironment());
} catch (...) {
  // What the bridge says of any failure it did not foresee (DistillMain).
  std::cout << "Unknown exception\n" << std::flush;
  return kDistillExitUnknownException;
}
