// Raw printing of a file: the bytes of the file go unchanged to a printer as
// one spooler document of one page.
//
// The document's data type is "XPS_PASS" when the printer has a version-4
// driver, else "RAW". Used by the job object's RePrint and by the manager's
// Raw Print command. Never throws; the outcome is an HRESULT:
//   S_OK                        the whole file was written
//   0x80070000 | Win32 error    the printer could not be opened, or the
//                               document or its page could not be started
//                               (unknown printer: 0x80070709)
//   E_FAIL                      the file could not be opened or read, or a
//                               write to the printer failed
// A document that was started is always ended, also after a failed copy, so
// the spooler may print what was written before the failure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/types.h"

// FileName, PrinterName and DocumentName may each be null. The document is
// named DocumentName, or FileName when DocumentName is null (an empty
// DocumentName gives an empty name). reprints: how many reprints lie behind
// the new document (DocInfo1::reprints; 0 when a person prints).
// on_behalf_of: the owner of the job the document reprints, whose room on
// the disk it takes (DocInfo1::on_behalf_of; empty when a person prints).
platform::com::HRESULT RawPrintFile(const wchar_t* FileName, const wchar_t* PrinterName,
                                    const wchar_t* DocumentName, std::uint32_t reprints = 0,
                                    const std::wstring& on_behalf_of = {});

// Whether the printer's driver is a version-4 driver; false when the printer
// or its driver cannot be read.
bool IsVersion4Driver(const wchar_t* PrinterName);
