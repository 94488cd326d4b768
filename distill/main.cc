// distill: the PostScript-to-PDF bridge (see distill.h).
#include "distill/distill.h"
#include "distill/pdfdistiller.h"

int main(int argc, char** argv) {
  EnsurePdfDistillerRegistered();
  return DistillMain(argc, argv, DefaultDistillEnvironment());
}
