#include "common/actions/script.h"

#include "common/actions/actionlog.h"
#include "common/scriptsite.h"
#include "common/sxp/writer.h"

const SXP::Tag Script::kClassTag("Script");

namespace {

const SXP::Tag kLanguage("Language");
const SXP::Tag kCode("Code");
const SXP::Tag kTestFields("TestFields");

constexpr std::size_t kSummaryLength = 41;

}  // namespace

const wchar_t* const Script::kDefaultTestFields =
    L"' Edit the variables in this file to populate global\n"
    L"' variables for testing.\n"
    L"'\n"
    L"' Note this file is only used while testing a script\n"
    L"' in the editor, it never gets run on the server.\n"
    L"'\n"
    L"\n"
    L"Option Explicit\n"
    L"\n"
    L"\n"
    L"PrintFilePath = \"C:\\Archive\\Test.ps\"\n"
    L"\n"
    L"PrintDate = Now\n"
    L"\n"
    L"DocumentName = \"My Test Document\"\n"
    L"\n"
    L"SerialNumber = 999\n"
    L"\n"
    L"ID = 1234\n"
    L"\n"
    L"DataType = \"RAW\"\n"
    L"\n"
    L"TotalPages = 1\n"
    L"\n"
    L"Copies = 1\n"
    L"\n"
    L"PrinterName = \"HP LaserJet\"\n"
    L"\n"
    L"\n";

Script::Script() : language_(L"VBScript"), test_fields_(kDefaultTestFields) {}

void Script::Run(Ijob* job, bool isLast) {
  ActionLog().Write(L"Running script.");
  const platform::com::ComPtr<ScriptSite> site(ScriptSite::Create());
  site->Run(code_, language_, job, nullptr, false);
}

std::wstring Script::GetSummary() const {
  if (code_.empty()) return L"";
  // Up to the first TAB, CR or LF, but never less than the first character:
  // code that starts with a line end shows that one character.
  std::size_t end = code_.find_first_of(L"\t\r\n");
  if (end == std::wstring::npos) end = code_.size();
  return code_.substr(0, std::min(std::max<std::size_t>(end, 1), kSummaryLength));
}

void Script::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kLanguage, language_);
  writer.WriteValue(kCode, code_);
  writer.WriteValue(kTestFields, test_fields_);
  writer.EndObject(kClassTag);
}

void Script::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kLanguage)) {
    element.Retrieve(language_);
  } else if (element.IsA(kCode)) {
    element.Retrieve(code_);
  } else if (element.IsA(kTestFields)) {
    element.Retrieve(test_fields_);
  }
}
