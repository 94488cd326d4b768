// The distiller shipped with the system: an in-process automation server
// (libpdfdistiller.so, CLSID_GsDistiller, registered under both distiller
// ProgIDs by its DllRegisterServer) that converts with Ghostscript.
//
// FileToPDF(input, output, joboptions) runs
//   gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite [-dPDFSETTINGS=...]
//      -sOutputFile=<work folder>/out.pdf -f <input>
// as an argument vector (no shell), in the caller's process group (the
// Distiller action gives the bridge a group of its own, so stopping that
// group stops Ghostscript too). Ghostscript writes into a work folder of
// its own (mkdtemp under TMPDIR), since it opens its files by name and the
// output's folder may be one every account writes. The folder goes when the
// conversion ends; for a bridge stopped before it could, the Distiller
// action points TMPDIR at a folder it removes itself. Its messages then go
// into the distiller's log (common/distill_protocol.h: the descriptor the
// action gave, or else a file made beside the output), and only when it
// succeeded is the PDF copied beside the output as a new file and renamed
// into place. What is made beside the output is made in the output's
// folder, reached as platform/path_walk.h reaches it (trusting the job's
// owner that kJobOwnerVariable names), without a name until it is whole,
// with the owner and access of the job's outputs (platform/output_file.h);
// its name then replaces whatever was planted under it, never following
// it.
//
// Job options name the quality, as the distiller's settings files do:
//   "Smallest File" -> /screen, "Standard" -> /default,
//   "High Quality Print" -> /printer, "Press Quality" -> /prepress
// (letter case ignored); any other name, or none, keeps Ghostscript's
// default settings.
//
// The object serves from the process that loaded it (IServerProcess answers
// that process's id). Creating it fails with the HRESULT of "file not found"
// when Ghostscript is not installed.
#pragma once

#include <string>

// The -dPDFSETTINGS value for a job-options name; empty for none.
std::string PdfSettingsFor(const std::wstring& job_options);

// The Ghostscript program, or empty when none is installed.
std::string GhostscriptPath();

// The conversion behind FileToPDF: 1 when the PDF is in place, 0 for an
// empty input or output path, -1 when no PDF was made. A relative output is
// taken from the current folder.
int GsFileToPdf(const std::wstring& input, const std::wstring& output,
                const std::wstring& job_options);
