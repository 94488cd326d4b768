/*
 * Locates the shipped server module beside the running program and registers it under both
 * distiller ProgIDs when needed.
 */
#include "distill/pdfdistiller.h"

#include "platform/com/activation.h"
#include "platform/root.h"

std::string PdfDistillerServerPath() { return platform::ExecutableDir() + "/libpdfdistiller.so"; }

platform::com::HRESULT EnsurePdfDistillerRegistered() {
  return platform::com::EnsureServerRegistered({kDistillerProgId, kDistillerProgIdVersioned},
                                               PdfDistillerServerPath());
}
