// vbsrun: runs a script file against a job, for tests and for trying
// scripts by hand (not installed).
//
//   vbsrun script.vbs [Field=Value ...]
//
// The job object and the engine are registered in the current state root
// (KESTRUNE_ROOT). Each Field=Value is put into the job by name before the
// script runs (the job converts the text to the field's type). What the
// script logs through JobInfo.LogMessage is printed as "log: <text>", then
// every field as "Field=Value". A failing script prints the host's error
// text and ends with exit code 1; bad usage ends with 2.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/exception.h"
#include "common/scriptsite.h"
#include "ktjob/ijob.h"
#include "ktjob/ilog.h"
#include "platform/com/activation.h"
#include "platform/com/variant.h"
#include "platform/text.h"
#include "platform/vbscript/activescript.h"

namespace com = platform::com;

namespace {

class PrintingLog final : public ILog {
 public:
  void Error(const std::wstring& text, const bool&, const WindowHandle&) override {
    std::printf("log: [Error]%s\n", platform::ToUtf8(text).c_str());
  }
  void Write(const std::wstring& text, const bool&, const WindowHandle&) override {
    std::printf("log: %s\n", platform::ToUtf8(text).c_str());
  }
  void WriteRaw(const char* data, int count) override { std::fwrite(data, 1, static_cast<size_t>(count), stdout); }
};

constexpr const wchar_t* kFields[] = {
    L"SerialNumber", L"Size", L"Priority", L"TotalPages", L"ID", L"DriverName", L"DataType",
    L"NotifyName", L"DocumentName", L"UserName", L"MachineName", L"PrinterName", L"PrintFilePath",
    L"PortName", L"PrintDate", L"SkipNextAction", L"AbortJob", L"LastPrinter", L"Orientation",
    L"PaperWidth", L"PaperLength", L"PaperSize", L"Exception", L"ExceptionCode",
    L"ExceptionDescription", L"Copies", L"PaperSource", L"Color", L"Duplex", L"ExitCode"};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vbsrun script.vbs [Field=Value ...]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vbsrun: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::wstring script = platform::FromUtf8(buffer.str());

  com::Apartment apartment;
  if (com::RegisterServer(JobServerPath()) != com::S_OK ||
      com::RegisterServer(com::VBScriptServerPath()) != com::S_OK) {
    std::fprintf(stderr, "vbsrun: cannot register the job object and the engine\n");
    return 2;
  }
  com::ComPtr<Ijob> job;
  if (com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid()) != com::S_OK) {
    std::fprintf(stderr, "vbsrun: cannot create the job object\n");
    return 2;
  }
  PrintingLog log;
  job->SetLogger(reinterpret_cast<com::ULONG_PTR>(static_cast<ILog*>(&log)));
  for (int i = 2; i < argc; ++i) {
    const std::wstring arg = platform::FromUtf8(argv[i]);
    const size_t eq = arg.find(L'=');
    if (eq == std::wstring::npos ||
        com::PutProperty(job.Get(), arg.substr(0, eq), com::Variant::String(arg.substr(eq + 1))) != com::S_OK) {
      std::fprintf(stderr, "vbsrun: cannot set %s\n", argv[i]);
      return 2;
    }
  }

  int status = 0;
  try {
    const com::ComPtr<ScriptSite> site(ScriptSite::Create());
    site->Run(script, L"VBScript", job.Get(), nullptr, false);
  } catch (const Exception& e) {
    std::printf("%s\n", platform::ToUtf8(e.Message()).c_str());
    status = 1;
  }

  for (const wchar_t* field : kFields) {
    com::Variant value;
    std::wstring text;
    if (com::GetProperty(job.Get(), field, &value) == com::S_OK)
      (void)com::VariantToWString(value, &text);
    std::printf("%s=%s\n", platform::ToUtf8(field).c_str(), platform::ToUtf8(text).c_str());
  }
  job->SetLogger(0);
  return status;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
