// Distiller ("Distiller", element "Distill"): converts the job's spool file,
// which must hold PostScript, into a PDF file at a path built from the job's
// fields. It starts the bridge program distill (distill/distill.h) from the
// service's own folder, waits for it, turns its exit code into an error
// message, copies the distiller's log into the service log when something
// went wrong, and checks that the PDF appeared. Deprecated: every run says
// so. It never consumes the spool file.
//
// Element "Distill": "Path", "Settings", "Timeout".
//
// The output path's field tokens follow the path rule (ManglePath: a job's
// values cannot add folders or climb out). Settings names a job-options
// file; only its name without folders and extension is passed on. Timeout
// (at least 10 seconds) bounds the wait for the bridge and, in rounds of one
// second, the wait for the PDF afterwards.
//
// The bridge runs as an argument vector (no shell) in a process group of its
// own, which holds the distiller's work as well. A bridge still running when
// the action ends is stopped with its group -- and only its group. Its
// TMPDIR is a folder of the action's own, removed with all inside when the
// action ends, so a bridge stopped midway leaves no work files behind. The
// PDF counts as made only when the bridge put it in place: a file that was
// there before and could not be removed does not count.
//
// The output's folder may be one every account writes. The action reaches
// it once, as Write File does, without following a link or entering a
// folder another account planted (platform/path_walk.h, trusting the job's
// owner as well, whom the bridge is told of too); the existing output and
// the PDF are looked at and removed by name in that folder, so nothing
// planted there, before the bridge runs or while it does, leads the
// service's checks and removals elsewhere. The PDF is made as a new file
// (gsdistiller.h), as the job's outputs are (platform/output_file.h). The
// distiller's log is made by the action without a name and written by the
// bridge through a descriptor it inherits: the log copied into the service
// log is the bridge's, never a file another account put at the log's name.
// It gets its name (the job's output, over whatever has the name) only
// after it was copied, when the conversion failed; after success it goes
// without one.
#pragma once

#include <chrono>
#include <string>

#include "common/actions/actionobject.h"
#include "platform/file.h"

class Distiller final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;
  // The path of an action whose element names none: the state root's
  // archive, where the service and the administrators' group reach the
  // PDFs, as Write File's default outputs (manager/editors).
  static std::wstring DefaultPath();

  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Distiller"; }
  std::wstring GetSummary() const override { return path_; }
  std::wstring GetDescription() const override {
    return L"Call Acrobat Distiller to convert PostScript to PDF";
  }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Path() const { return path_; }
  void SetPath(const std::wstring& path) { path_ = path; }
  const std::wstring& Settings() const { return settings_; }
  void SetSettings(const std::wstring& settings) { settings_ = settings; }
  int Timeout() const { return timeout_; }
  void SetTimeout(int seconds) { timeout_ = seconds; }

  // For tests: another bridge program, and the length of the action's
  // "second" (both waits count in it). Empty / 1000 ms restore the real ones.
  static void SetBridgeForTesting(const std::string& program);
  static void SetSecondForTesting(std::chrono::milliseconds second);

 private:
  std::wstring path_ = DefaultPath();
  std::wstring settings_;
  int timeout_ = 300;
};

// Copies the distiller's log (the descriptor of the file the bridge wrote)
// into the service log as error lines: "Distiller log file created, log
// content follows:", then ">> " + each line. Nothing for no log (an empty
// handle). A job's PostScript may make its log as long as it likes: only
// the first 64 KiB are read, of them the first 200 lines that are not empty
// are copied (empty ones are skipped), a line is cut at 1024 bytes, and a
// last line says how many lines and bytes were left out. Its text reaches
// the log as any text does, control characters escaped (common/log.h).
void CopyDistillerLog(const platform::FileHandle& log);
