// The PDF distiller as the system sees it: an automation server created by
// ProgID whose method "FileToPDF"(input, output, job options) turns a
// PostScript file into a PDF file and answers 0 (bad parameters), -1 (no PDF
// made) or another value (done).
//
// The server shipped with the system (libpdfdistiller.so, gsdistiller.h)
// does the work with Ghostscript. It writes the PDF as a new file beside the
// output and renames it into place when Ghostscript succeeded, and
// Ghostscript's messages go to the distiller's log, as the Distiller action
// expects them (common/distill_protocol.h).
#pragma once

#include <string>

#include "platform/com/types.h"

inline constexpr const wchar_t* kDistillerProgId = L"PdfDistiller.PdfDistiller";
inline constexpr const wchar_t* kDistillerProgIdVersioned = L"PdfDistiller.PdfDistiller.1";
inline constexpr const wchar_t* kFileToPdf = L"FileToPDF";

// {FD461C15-5143-4F44-8706-EB4146FC663C}
inline constexpr platform::com::CLSID CLSID_GsDistiller{
    0xFD461C15, 0x5143, 0x4F44, {0x87, 0x06, 0xEB, 0x41, 0x46, 0xFC, 0x66, 0x3C}};

// The shipped server's module: libpdfdistiller.so next to the running
// program.
std::string PdfDistillerServerPath();

// Registers the shipped server in the current root when neither ProgID is
// registered yet (a server registered by someone else is left alone) and the
// module is there. Returns the registration's result, S_FALSE when nothing
// had to be done.
platform::com::HRESULT EnsurePdfDistillerRegistered();
