// Printer and port administration that only the manager needs.
#pragma once

#include <string>
#include <vector>

#include "common/printers/smartprinterhandle.h"

// The names of all the spooler's ports, in the spooler's order. A spooler
// failure raises Exception from its error (portnames - 21).
std::vector<std::wstring> PortNames();

// Gives the open printer a new name through its level-2 record; port,
// driver, settings and queued jobs stay with it. A refused name raises
// Exception from the spooler's error (printers - 203).
void RenamePrinter(SmartPrinterHandle& printer, const std::wstring& new_name);
