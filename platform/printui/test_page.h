// The printer's test page: one document that names the printer, its driver
// and its port, so that whoever finds the output knows where it came from.
#pragma once

#include <string>

#include "platform/spooler/spooler.h"

namespace platform::printui {

// The document name of every test page.
inline constexpr const wchar_t* kTestPageDocument = L"Test Page";

// The data type the page goes out in: the printer's default data type when
// the printer takes it, otherwise the first one it takes.
std::wstring TestPageDatatype(const spooler::PrinterInfo2& printer,
                              const spooler::DriverInfo3& driver);

// The page itself: a PostScript page for a PostScript driver, plain text
// ending in a form feed for every other driver.
std::string TestPageBytes(const spooler::PrinterInfo2& printer);

// Prints the test page on the printer as one document. 0, or the spooler's
// error (1801 when there is no such printer).
[[nodiscard]] win::DWORD PrintTestPage(const std::wstring& printer_name);

}  // namespace platform::printui
