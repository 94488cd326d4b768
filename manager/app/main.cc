// The manager program "console". It takes no command-line options; its exit
// code is 255 when the user may not run it, else 0 once the main window has
// closed.
#include "manager/app/app.h"

wxIMPLEMENT_APP(manager::App);
