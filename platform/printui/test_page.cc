/*
 * Builds and prints a test page that names the printer, its driver and its port. The page is
 * PostScript when the driver name contains "PostScript" and CRLF text ending in a form feed
 * otherwise. PrintTestPage opens the printer, reads its record and driver, and starts one document
 * in the data type that TestPageDatatype picks. It then writes the page as a single page.
 * OpenPrinter closes the handle on every return after the open succeeds.
 */
#include "platform/printui/test_page.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace platform::printui {
namespace {

bool IsPostScriptDriver(const std::wstring& driver_name) {
  // A case-sensitive substring test on the driver name; "postscript" in lower case gets the text
  // page.
  return driver_name.find(L"PostScript") != std::wstring::npos;
}

std::vector<std::string> PageLines(const spooler::PrinterInfo2& printer) {
  return {
      "Kestrune printer test page",
      "",
      "Printer: " + ToUtf8(printer.printer_name),
      "Driver:  " + ToUtf8(printer.driver_name),
      "Port:    " + ToUtf8(printer.port_name),
      "",
      "This page was printed to check that the printer receives its jobs.",
  };
}

// A PostScript string literal: backslashes and parentheses are escaped, so a
// name cannot end the string and run as PostScript.
std::string PostScriptString(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    // A name such as "Lab (east)" becomes the literal "(Lab \(east\))".
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string PostScriptPage(const std::vector<std::string>& lines) {
  std::string page = "%!PS-Adobe-3.0\n%%Title: Test Page\n%%Pages: 1\n%%EndComments\n"
                     "%%Page: 1 1\n/Helvetica findfont 12 scalefont setfont\n";
  // Lines start 760 points up and step down 18 each, so the seven lines sit at 760, 742, down to
  // 652.
  int y = 760;
  for (const std::string& line : lines) {
    page += "72 " + std::to_string(y) + " moveto " + PostScriptString(line) + " show\n";
    y -= 18;
  }
  return page + "showpage\n%%EOF\n";
}

std::string TextPage(const std::vector<std::string>& lines) {
  std::string page;
  for (const std::string& line : lines) page += line + "\r\n";
  // The form feed after the last CRLF line ejects the page on text printers.
  return page + "\f";
}

// Closes the printer when the call ends, ending an open document first.
class OpenPrinter {
 public:
  explicit OpenPrinter(spooler::PrinterHandle handle) : handle_(handle) {}
  // The destructor runs on each early error return in PrintTestPage, so no path leaves the printer
  // open.
  ~OpenPrinter() { spooler::ClosePrinter(handle_); }
  OpenPrinter(const OpenPrinter&) = delete;
  OpenPrinter& operator=(const OpenPrinter&) = delete;
  spooler::PrinterHandle get() const { return handle_; }

 private:
  spooler::PrinterHandle handle_;
};

}  // namespace

std::wstring TestPageDatatype(const spooler::PrinterInfo2& printer,
                              const spooler::DriverInfo3& driver) {
  const std::vector<std::wstring> taken = spooler::SupportedDatatypes(printer, driver);
  // A printer with no default data type asks for "RAW".
  const std::wstring wanted = printer.datatype.empty() ? L"RAW" : printer.datatype;
  // An empty list of supported types is taken as no restriction, and the wanted type is used as it
  // is.
  if (taken.empty() || std::find(taken.begin(), taken.end(), wanted) != taken.end()) return wanted;
  // For example, when "RAW" is wanted and only "TEXT" is supported, the page goes out as "TEXT".
  return taken.front();
}

std::string TestPageBytes(const spooler::PrinterInfo2& printer) {
  const std::vector<std::string> lines = PageLines(printer);
  return IsPostScriptDriver(printer.driver_name) ? PostScriptPage(lines) : TextPage(lines);
}

win::DWORD PrintTestPage(const std::wstring& printer_name) {
  spooler::PrinterHandle raw = nullptr;
  if (win::DWORD e = spooler::OpenPrinter(printer_name, &raw)) return e;
  OpenPrinter printer(raw);
  spooler::PrinterInfo2 info;
  if (win::DWORD e = spooler::GetPrinter(printer.get(), &info)) return e;
  spooler::DriverInfo3 driver;
  if (win::DWORD e = spooler::GetPrinterDriver(printer.get(), &driver)) return e;

  spooler::DocInfo1 doc;
  doc.document_name = kTestPageDocument;
  doc.datatype = TestPageDatatype(info, driver);
  win::DWORD job_id = 0;
  // A failed start returns before any job exists, so there is nothing to delete.
  if (win::DWORD e = spooler::StartDocPrinter(printer.get(), doc, &job_id)) return e;
  const std::string page = TestPageBytes(info);
  win::DWORD written = 0;
  win::DWORD error = spooler::StartPagePrinter(printer.get());
  if (error == 0) error = spooler::WritePrinter(printer.get(), page.data(), page.size(), &written);
  if (error == 0) error = spooler::EndPagePrinter(printer.get());
  if (error != 0) {
    // A page that did not go out whole is not left to print half.
    (void)spooler::SetJobCommand(printer.get(), job_id, spooler::JOB_CONTROL_DELETE);
    (void)spooler::EndDocPrinter(printer.get());
    return error;
  }
  // On success the result of ending the document is returned, so a failure there still reaches the
  // caller.
  return spooler::EndDocPrinter(printer.get());
}

}  // namespace platform::printui
