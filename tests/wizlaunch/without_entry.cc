// A stand-in for the printer dialogs' library that lacks its command entry.
extern "C" int PrintUIEntryMissing() { return 0; }
