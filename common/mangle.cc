#include "common/mangle.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/stringtools.h"
#include "platform/com/oledate.h"

namespace {

// The line named in the "?RC?" error text.
constexpr unsigned kRcErrorLine = 96;

// The print file's path is the service's own spool path, not a value of the
// printing user, so it stands in a path as it is.
constexpr std::wstring_view kPrintFileToken = L"?PF?";


using Values = std::vector<std::pair<std::wstring_view, std::wstring>>;

std::wstring Number(Ijob* job, JobLongGetter getter) {
  return UnsignedToString(static_cast<std::uint32_t>(JobLong(job, getter)));
}

std::wstring Padded(int value, std::size_t width) {
  std::wstring text = std::to_wstring(value);
  if (text.size() < width) text.insert(0, width - text.size(), L'0');
  return text;
}

bool IsFolderSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Characters a value loses on its way into a path: the controls below 32,
// and the bidirectional controls, which make a name read otherwise than it
// is ("dash-" U+202E "txt.exe" lists as "dash-exe.txt").
bool IsDroppedFromPath(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 32 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
         u == 0x200E || u == 0x200F || u == 0x061C;
}

// Output paths lose every "*" and "?" once expanded (CleanPath), so a
// component is judged by what is left of it.
bool IsCleanedAway(wchar_t c) { return c == L'*' || c == L'?'; }

// The document name without the extension of its last path component.
std::wstring WithoutExtension(const std::wstring& name) {
  const std::size_t folder = name.find_last_of(L"\\/");
  const std::size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || (folder != std::wstring::npos && dot < folder)) return name;
  return name.substr(0, dot);
}

std::wstring WithoutFolders(const std::wstring& name) {
  const std::size_t folder = name.find_last_of(L"\\/");
  return folder == std::wstring::npos ? name : name.substr(folder + 1);
}

// The text after the last backslash ("\\host" gives "host").
std::wstring AfterLastBackslash(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L'\\');
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

void AddDateValues(platform::com::DATE date, Values& values) {
  platform::com::CalendarTime time;
  const bool valid = platform::com::DateToCalendar(date, &time);
  auto add = [&](std::wstring_view token, int value, std::size_t width) {
    values.emplace_back(token, valid ? Padded(value, width) : std::wstring());
  };
  add(L"?SE?", time.second, 2);
  add(L"?MI?", time.minute, 2);
  add(L"?HO?", time.hour, 2);
  add(L"?DA?", time.day, 2);
  add(L"?MO?", time.month, 2);
  add(L"?YE?", time.year, 4);
  add(L"?WD?", time.day_of_week, 1);
}

// Every token's value, read from the job afresh.
Values ReadValues(Ijob* job) {
  Values values;
  values.reserve(28);
  values.emplace_back(L"?ID?", Number(job, &Ijob::get_ID));
  values.emplace_back(L"?SN?", Number(job, &Ijob::get_SerialNumber));
  values.emplace_back(L"?PN?", JobText(job, &Ijob::get_PrinterName));
  values.emplace_back(L"?MN?", AfterLastBackslash(JobText(job, &Ijob::get_MachineName)));
  values.emplace_back(L"?UN?", JobText(job, &Ijob::get_UserName));
  const std::wstring document = JobText(job, &Ijob::get_DocumentName);
  values.emplace_back(L"?DN?", document);
  values.emplace_back(L"?NN?", JobText(job, &Ijob::get_NotifyName));
  values.emplace_back(L"?DT?", JobText(job, &Ijob::get_DataType));
  values.emplace_back(L"?DR?", JobText(job, &Ijob::get_DriverName));
  values.emplace_back(L"?TP?", Number(job, &Ijob::get_TotalPages));
  values.emplace_back(L"?PR?", Number(job, &Ijob::get_Priority));
  values.emplace_back(L"?SI?", Number(job, &Ijob::get_Size));
  values.emplace_back(kPrintFileToken, JobText(job, &Ijob::get_PrintFilePath));
  values.emplace_back(L"?OR?", Number(job, &Ijob::get_Orientation));
  values.emplace_back(L"?PW?", Number(job, &Ijob::get_PaperWidth));
  values.emplace_back(L"?PL?", Number(job, &Ijob::get_PaperLength));
  values.emplace_back(L"?PS?", Number(job, &Ijob::get_PaperSize));
  values.emplace_back(L"?ED?", JobText(job, &Ijob::get_ExceptionDescription));
  values.emplace_back(L"?EC?", Number(job, &Ijob::get_ExceptionCode));
  const std::wstring no_extension = WithoutExtension(document);
  values.emplace_back(L"?DX?", no_extension);
  values.emplace_back(L"?DY?", WithoutFolders(no_extension));
  AddDateValues(JobDate(job, &Ijob::get_PrintDate), values);
  return values;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The print file read as a text-mode read on Windows reads it: CR LF pairs
// become LF and a byte 0x1A ends the text; bytes 0xFF are dropped.
std::wstring ReadPrintFile(const std::wstring& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(WideToMultiByte(path).c_str(), "rb"));
  if (!file) {
    throw Exception(L"Unable to open print file for ?RC? field", kRcErrorLine, L"mangle");
  }
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  bool pending_cr = false;
  bool ended = false;
  while (!ended) {
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (read == 0) break;
    for (std::size_t i = 0; i < read && !ended; ++i) {
      const char c = buffer[i];
      if (pending_cr) {
        pending_cr = false;
        if (c != '\n') bytes += '\r';
      }
      switch (static_cast<unsigned char>(c)) {
        case 0x1A: ended = true; break;
        case 0xFF: break;
        case '\r': pending_cr = true; break;
        default: bytes += c;
      }
    }
  }
  if (pending_cr) bytes += '\r';
  return MultiByteToWide(bytes);
}

// The expanded text and, for paths, which of its characters were inserted.
class Expansion {
 public:
  explicit Expansion(bool for_path) : for_path_(for_path) {}

  void AppendConfigured(wchar_t c) {
    text_ += c;
    if (for_path_) inserted_.push_back(false);
  }

  void AppendConfigured(const std::wstring& text) {
    for (const wchar_t c : text) AppendConfigured(c);
  }

  void AppendValue(const std::wstring& value) {
    if (!for_path_) {
      text_ += value;
      return;
    }
    for (const wchar_t c : value) {
      if (IsDroppedFromPath(c)) continue;
      text_ += IsFolderSeparator(c) ? L'_' : c;
      inserted_.push_back(true);
    }
  }

  std::wstring Finish() {
    if (for_path_) DefuseComponents();
    return std::move(text_);
  }

 private:
  void DefuseComponents() {
    std::size_t begin = 0;
    while (begin <= text_.size()) {
      std::size_t end = begin;
      while (end < text_.size() && !IsFolderSeparator(text_[end])) ++end;
      DefuseDotComponent(begin, end);
      DefuseLeadingDot(begin, end);
      begin = end + 1;
    }
  }

  // A component made only of one or two dots that holds an inserted dot would
  // name the folder itself or its parent; its inserted dots become "_".
  // ".*." counts as the ".." it becomes.
  void DefuseDotComponent(std::size_t begin, std::size_t end) {
    std::size_t dots = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (text_[i] == L'.') {
        ++dots;
      } else if (!IsCleanedAway(text_[i])) {
        return;
      }
    }
    if (dots != 1 && dots != 2) return;
    for (std::size_t i = begin; i < end; ++i) {
      if (inserted_[i] && text_[i] == L'.') text_[i] = L'_';
    }
  }

  // An inserted dot that begins a component would hide the file or folder
  // from a listing; it becomes "_". A leading dot the configuration itself
  // writes stands.
  void DefuseLeadingDot(std::size_t begin, std::size_t end) {
    std::size_t first = begin;
    while (first < end && IsCleanedAway(text_[first])) ++first;
    if (first < end && inserted_[first] && text_[first] == L'.') text_[first] = L'_';
  }

  bool for_path_;
  std::wstring text_;
  std::vector<bool> inserted_;
};

std::wstring Expand(const std::wstring& text, Ijob* job, bool for_path) {
  const Values values = ReadValues(job);
  Expansion result(for_path);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != L'?') {
      result.AppendConfigured(text[i]);
      ++i;
      continue;
    }
    const std::wstring_view candidate = std::wstring_view(text).substr(i, 4);
    bool matched = false;
    for (const auto& [token, value] : values) {
      if (candidate == token) {
        if (token == kPrintFileToken) {
          result.AppendConfigured(value);
        } else {
          result.AppendValue(value);
        }
        matched = true;
        break;
      }
    }
    if (!matched && candidate == L"?RC?") {
      result.AppendValue(ReadPrintFile(JobText(job, &Ijob::get_PrintFilePath)));
      matched = true;
    }
    i += matched ? 4 : 1;
  }
  return result.Finish();
}

}  // namespace

const FieldToken kFieldMenuTokens[] = {
    {L"?ID?", L"Job Identifier"},
    {L"?SN?", L"Serial Number"},
    {L"?PN?", L"Printer Name"},
    {L"?MN?", L"Machine Name"},
    {L"?UN?", L"User Name"},
    {L"?DN?", L"Document Name"},
    {L"?NN?", L"Notify Name"},
    {L"?DT?", L"Data Type"},
    {L"?DR?", L"Driver Name"},
    {L"?TP?", L"Total Pages"},
    {L"?PR?", L"Priority"},
    {L"?SI?", L"Size"},
    {L"?PF?", L"Raw Print File Path"},
    {L"?OR?", L"Orientation"},
    {L"?PW?", L"Paper Width"},
    {L"?PL?", L"Paper Length"},
    {L"?PS?", L"Paper Size"},
    {L"?DX?", L"Document Name [no file extension]"},
    {L"?DY?", L"Document Name [no folders and no extension]"},
    {L"?SE?", L"Time - Seconds"},
    {L"?MI?", L"Time - Minutes"},
    {L"?HO?", L"Time - Hours"},
    {L"?DA?", L"Date - Day"},
    {L"?MO?", L"Date - Month"},
    {L"?YE?", L"Date - Year"},
    {L"?WD?", L"Date - Weekday"},
};

const std::size_t kFieldMenuTokenCount = sizeof(kFieldMenuTokens) / sizeof(kFieldMenuTokens[0]);

std::wstring Mangle(const std::wstring& text, Ijob* job) { return Expand(text, job, false); }

std::wstring ManglePath(const std::wstring& text, Ijob* job) { return Expand(text, job, true); }
