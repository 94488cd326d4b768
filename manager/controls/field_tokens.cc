#include "manager/controls/field_tokens.h"

namespace {

constexpr std::size_t kTokenLength = 4;

constexpr std::array<FieldToken, kFieldTokenCount> kFields = {{
    {1, L"?ID?", L"Job Identifier"},
    {2, L"?PN?", L"Printer Name"},
    {3, L"?SN?", L"Serial Number"},
    {4, L"?MN?", L"Machine Name"},
    {5, L"?UN?", L"User Name"},
    {6, L"?DN?", L"Document Name"},
    {7, L"?DX?", L"Document Name [no file extension]"},
    {8, L"?DY?", L"Document Name [no folders and no extension]"},
    {9, L"?NN?", L"Notify Name"},
    {10, L"?DT?", L"Data Type"},
    {11, L"?DR?", L"Driver Name"},
    {12, L"?TP?", L"Total Pages"},
    {13, L"?PR?", L"Priority"},
    {14, L"?SI?", L"Size"},
    {15, L"?PF?", L"Raw Print File Path"},
    {16, L"?SE?", L"Time - Seconds"},
    {17, L"?MI?", L"Time - Minutes"},
    {18, L"?HO?", L"Time - Hours"},
    {19, L"?DA?", L"Date - Day"},
    {20, L"?MO?", L"Date - Month"},
    {21, L"?YE?", L"Date - Year"},
    {22, L"?WD?", L"Date - Weekday"},
    {23, L"?OR?", L"Orientation"},
    {24, L"?PW?", L"Paper Width"},
    {25, L"?PL?", L"Paper Length"},
    {26, L"?PS?", L"Paper Size"},
}};

}  // namespace

const std::array<FieldToken, kFieldTokenCount>& FieldTokens() { return kFields; }

std::wstring FieldMenuLabel(const FieldToken& field) {
  return std::wstring(field.description) + L" (" + field.token + L")";
}

std::wstring TokenFromMenuLabel(const std::wstring& label) {
  const std::size_t open = label.find(L'(');
  if (open == std::wstring::npos) return std::wstring();
  return label.substr(open + 1, kTokenLength);
}
