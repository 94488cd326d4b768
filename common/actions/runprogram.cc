#include "common/actions/runprogram.h"

#include <algorithm>
#include <climits>

#include "common/actions/actionlog.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/jobstop.h"
#include "common/mangle.h"
#include "common/stringtools.h"
#include "common/sxp/writer.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

const SXP::Tag kProgram("Program");
const SXP::Tag kParameters("Parameters");
const SXP::Tag kTimeout("Timeout");
const SXP::Tag kStdErr("StdErr");
const SXP::Tag kStdOut("StdOut");

constexpr const wchar_t* kSourceFile = L"runprogram";

// Seconds to milliseconds without overflow.
std::uint64_t TimeoutMilliseconds(int seconds) {
  return seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds) * 1000;
}

// How often a wait without a time-out looks whether the service stops.
constexpr std::uint64_t kStopPollMs = 100;

void WriteOutput(const std::string& output) {
  // WriteRaw takes an int count; huge bursts go in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  for (std::size_t at = 0; at < output.size(); at += kPiece) {
    const std::size_t count = std::min(kPiece, output.size() - at);
    ActionLog().WriteRaw(output.data() + at, static_cast<int>(count));
  }
}

}  // namespace

const SXP::Tag RunProgram::kClassTag("RunProgram");

void RunProgram::Run(Ijob* job, bool isLast) {
  ActionLog().Write(L"Running external program: " + program_);
  SetJobLong(job, &Ijob::put_ExitCode, 0);

  std::vector<std::string> args;
  for (const std::wstring& arg : platform::SplitCommandLine(parameters_)) {
    args.push_back(platform::ToUtf8(Mangle(arg, job)));
  }
  platform::StartOptions options;
  options.capture_stdout = std_out_;
  options.capture_stderr = std_err_;
  auto process = platform::Process::Start(platform::ToUtf8(program_), args, options);
  if (!process) throw Exception(platform::GetLastError(), 103, kSourceFile);

  // A negative time-out waits until the program ends (the setting's "-1"
  // meant about 49.7 days); only a stop of the service ends that wait.
  const bool without_limit = timeout_ < 0;
  const std::uint64_t timeout = without_limit ? kStopPollMs : TimeoutMilliseconds(timeout_);
  for (;;) {
    std::string output;
    const auto result = process->WaitForExitOrOutput(timeout, &output);
    WriteOutput(output);
    switch (result) {
      case platform::Process::WaitResult::kExited:
        SetJobLong(job, &Ijob::put_ExitCode, process->ExitCode());
        return;
      case platform::Process::WaitResult::kTimeout:
        if (without_limit) {
          if (!JobStop::Instance().Requested()) break;
          JobStop::Instance().MarkCut();
          ActionLog().Write(L"The service stops: the wait for the program ends before the program does.");
          return;
        }
        ActionLog().Write(L"Timeout waiting for process to complete in Run Program action.");
        return;
      case platform::Process::WaitResult::kFailed:
        throw Exception(platform::GetLastError(), 139, kSourceFile);
      case platform::Process::WaitResult::kOutput:
        break;
    }
  }
}

void RunProgram::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kProgram, program_);
  writer.WriteValue(kParameters, parameters_);
  writer.WriteIntValue(kTimeout, timeout_);
  writer.WriteBoolValue(kStdErr, std_err_);
  writer.WriteBoolValue(kStdOut, std_out_);
  writer.EndObject(kClassTag);
}

void RunProgram::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kProgram)) {
    element.Retrieve(program_);
  } else if (element.IsA(kParameters)) {
    element.Retrieve(parameters_);
  } else if (element.IsA(kTimeout)) {
    std::wstring text;
    element.Retrieve(text);
    timeout_ = StringToLong(text);
  } else if (element.IsA(kStdErr)) {
    std_err_ = element.GetText() == "true";
  } else if (element.IsA(kStdOut)) {
    std_out_ = element.GetText() == "true";
  }
}
