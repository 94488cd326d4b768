// RunProgram ("Run Program"): starts an external program for the job, waits
// for it and records its exit code in the job's ExitCode, so that a later
// condition or script can react to it. The program's standard output and
// error can be captured into the log.
//
// Element "RunProgram": "Program", "Parameters", "Timeout", "StdErr",
// "StdOut".
//
// The command line: Program is used as given (no field tokens, no search
// path). Parameters is a Windows-style command line; it is split into
// arguments first (platform/command_line.h) and the field tokens are then
// expanded inside each argument, so a value from the job -- a document name
// holding quotes or blanks -- stays one argument. No shell runs it.
//
// Waiting: each wait lasts at most Timeout seconds and every chunk of output
// starts a new one, so the time-out limits silence, not the run. A time-out
// logs "Timeout waiting for process to complete in Run Program action.",
// leaves ExitCode 0 and the program running (it is reaped when it ends). A
// Timeout of 0 times out at once; a negative Timeout waits until the program
// ends, and only a stop of the service ends that wait early (the job is then
// cut off and stays queued, common/jobstop.h).
// Output still in the pipe when the program ends goes into the log too. A
// non-zero exit code is no failure of the action. Under Run As the program
// runs as that account.
#pragma once

#include <string>

#include "common/actions/actionobject.h"

class RunProgram final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Run Program"; }
  std::wstring GetSummary() const override { return program_ + L" " + parameters_; }
  std::wstring GetDescription() const override { return L"Run an external program"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Program() const { return program_; }
  void SetProgram(const std::wstring& program) { program_ = program; }
  const std::wstring& Parameters() const { return parameters_; }
  void SetParameters(const std::wstring& parameters) { parameters_ = parameters; }
  int Timeout() const { return timeout_; }
  void SetTimeout(int seconds) { timeout_ = seconds; }
  bool StdOut() const { return std_out_; }
  void SetStdOut(bool capture) { std_out_ = capture; }
  bool StdErr() const { return std_err_; }
  void SetStdErr(bool capture) { std_err_ = capture; }

 private:
  std::wstring program_;
  std::wstring parameters_ = L"\"?PF?\"";
  int timeout_ = 300;
  bool std_out_ = false;
  bool std_err_ = true;
};
