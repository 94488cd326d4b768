/*
 * Holds one job's fields as a text map sorted by UTF-16 code units. ReadJob fills it from the
 * spooler through the GetJob function given at construction, Load fills it from an open queue
 * file, and Save writes it back as a queue file. Set and SetNumber store every value as text,
 * numbers in decimal, so Get reads every key back the same way. Save puts the appended keys after
 * the sorted rest, and Load accepts pairs in any order, so a file round-trips to the same map.
 * IsTrustedPrintFilePath stands apart and checks a loaded path against the raw folder.
 */
#include "common/jobinfo2wrapper.h"

#include <unistd.h>

#include "common/exception.h"
#include "common/printers/smartprinterhandle.h"
#include "common/stringtools.h"
#include "platform/error.h"
#include "platform/text.h"

namespace sp = platform::spooler;

namespace {

constexpr const wchar_t* kFile = L"jobinfo2wrapper";
constexpr unsigned kLineConstructor = 17;
constexpr unsigned kLineReadJob = 45;
constexpr unsigned kLineGetJob = 58;
constexpr unsigned kLineOpen = 151;
constexpr unsigned kLineWrite = 166;

// Keys added after the queue file's layout was settled follow all the others,
// in this order, so every older key stays where readers of that layout look.
constexpr const wchar_t* kAppendedKeys[] = {L"DeliveryKey", kReprintsField, kAccountField};

bool IsAppendedKey(const std::wstring& key) {
  for (const wchar_t* appended : kAppendedKeys) {
    if (key == appended) return true;
  }
  return false;
}

// A 16-bit device-mode field widened with its sign and printed unsigned, so
// -1 reads 4294967295 as the queue file has always carried it.
std::uint32_t Widen(std::int16_t value) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

// Reads the file from its current offset as UTF-16LE code units.
std::u16string ReadUnits(const platform::FileHandle& file) {
  std::string bytes;
  char buffer[65536];
  long long n;
  while ((n = platform::ReadFile(file, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Each unit is two bytes, low byte first: the bytes 0x41 0x00 give u'A'. A trailing odd byte is
  // dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

// The next line from pos, without its line feed and without any unit below
// 32 (CR and TAB included).
std::u16string NextLine(const std::u16string& units, std::size_t* pos) {
  std::u16string line;
  while (*pos < units.size()) {
    char16_t unit = units[(*pos)++];
    if (unit == u'\n') break;
    // Dropping units below 32 also removes the CR of a CR LF line end, so both kinds of line end
    // read alike.
    if (unit >= 32) line.push_back(unit);
  }
  return line;
}

}  // namespace

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const {
  return platform::CompareUtf16(a, b) < 0;
}

JobInfo2Wrapper::JobInfo2Wrapper(GetJobFunction get_job) : get_job_(get_job) {
  if (get_job_ == nullptr) {
    throw Exception(L"Invalid GetJob function pointer", kLineConstructor, kFile);
  }
}

bool JobInfo2Wrapper::ReadJob(const std::wstring& printer_name, std::uint32_t job_id,
                              const std::wstring& print_file_path, const std::wstring& port_name) {
  if (get_job_ == nullptr) {
    throw Exception(L"Invalid GetJob function pointer", kLineReadJob, kFile);
  }
  SmartPrinterHandle printer(printer_name, sp::PRINTER_ACCESS_USE);
  sp::JobInfo2 job;
  // Any non-zero return is the system error code, and it is passed into the Exception.
  if (win::DWORD error = get_job_(printer.Handle(), job_id, &job)) {
    throw Exception(error, kLineGetJob, kFile);
  }
  Set(L"PrinterName", job.printer_name);
  Set(L"MachineName", job.machine_name);
  Set(L"Document", job.document);
  Set(L"UserName", job.user_name);
  Set(L"NotifyName", job.notify_name);
  Set(L"DataType", job.datatype);
  Set(L"PrintProcessor", job.print_processor);
  Set(L"Parameters", job.parameters);
  Set(L"DriverName", job.driver_name);
  Set(L"StatusText", job.status_text);
  Set(L"PortName", port_name);
  SetNumber(L"TotalPages", job.total_pages);
  SetNumber(L"Size", job.size);
  SetNumber(L"JobID", job.job_id);
  SetNumber(L"Priority", job.priority);
  SetNumber(L"Status", job.status);
  Set(L"PrintFilePath", print_file_path);
  // Without a device mode the eight layout keys are not set; ReadJob does not clear the map, so a
  // key already present keeps its earlier value.
  if (job.dev_mode) {
    const sp::DevMode& dm = *job.dev_mode;
    SetNumber(L"Orientation", Widen(dm.orientation));
    SetNumber(L"PaperSize", Widen(dm.paper_size));
    SetNumber(L"PaperWidth", Widen(dm.paper_width));
    SetNumber(L"PaperLength", Widen(dm.paper_length));
    SetNumber(L"Copies", Widen(dm.copies));
    SetNumber(L"PaperSource", Widen(dm.default_source));
    SetNumber(L"Color", Widen(dm.color));
    SetNumber(L"Duplex", Widen(dm.duplex));
  }
  return true;
}

void JobInfo2Wrapper::Set(const std::wstring& key, const std::wstring& text) { fields_[key] = text; }

void JobInfo2Wrapper::SetNumber(const std::wstring& key, std::uint32_t number) {
  fields_[key] = UnsignedToString(number);
}

void JobInfo2Wrapper::SetSerialNumber(std::uint32_t number) { SetNumber(L"SerialNumber", number); }

std::wstring JobInfo2Wrapper::Get(const std::wstring& key) const {
  auto it = fields_.find(key);
  return it == fields_.end() ? std::wstring() : it->second;
}

void JobInfo2Wrapper::Save(const std::wstring& file_name) const {
  platform::FileHandle file =
      platform::OpenFile(platform::ToUtf8(file_name), win::GENERIC_READ | win::GENERIC_WRITE, 0,
                         win::OPEN_ALWAYS);
  if (!file.valid()) throw Exception(platform::GetLastError(), kLineOpen, kFile);
  std::wstring text;
  auto add = [&](const std::wstring& key, const std::wstring& value) {
    text += L"[" + key + L"]\n" + RemoveControlCharacters(value) + L"\n";
  };
  // Map order already sorts by code units. The appended keys are skipped here, and the next loop
  // writes them after all the others.
  for (const auto& [key, value] : fields_) {
    if (!IsAppendedKey(key)) add(key, value);
  }
  for (const wchar_t* key : kAppendedKeys) {
    if (auto it = fields_.find(key); it != fields_.end()) add(it->first, it->second);
  }
  // The whole text is built first and sent in one write call.
  std::string bytes = platform::ToUtf16LeBytes(text);
  // Written from the start; a longer earlier content must not trail the
  // new one.
  if (!platform::WriteFile(file, bytes.data(), bytes.size())) {
    throw Exception(platform::GetLastError(), kLineWrite, kFile);
  }
  // The errno from ftruncate is turned into a Win32 code, so this Exception carries the same kind
  // of error as the write's.
  if (ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0) {
    throw Exception(platform::ErrnoToWin32(errno), kLineWrite, kFile);
  }
}

void JobInfo2Wrapper::Load(const platform::FileHandle& file) {
  fields_.clear();
  std::u16string units = ReadUnits(file);
  std::size_t pos = 0;
  std::u16string key = NextLine(units, &pos);
  std::u16string value = NextLine(units, &pos);
  // A key line needs its two brackets and at least one more character, so an empty or shorter
  // line, as at the end of the file, ends the loop. The brackets are cut off without being
  // checked: "[Size]" gives the key Size.
  while (key.size() > 2) {
    // A repeated key keeps its last value.
    fields_[platform::FromUtf16(key.substr(1, key.size() - 2))] = platform::FromUtf16(value);
    key = NextLine(units, &pos);
    value = NextLine(units, &pos);
  }
}

bool JobInfo2Wrapper::IsTrustedPrintFilePath(const std::wstring& path, const std::wstring& raw_folder) {
  std::wstring folder = raw_folder;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  // The path must hold at least the folder, a slash and one more character.
  if (folder.empty() || path.size() <= folder.size() + 1) return false;
  if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != L'/') return false;
  std::wstring name = path.substr(folder.size() + 1);
  // Only one name may follow the folder: "/spool/raw/a.spl" passes, while "/spool/raw/sub/a.spl"
  // and "/spool/raw/.." fail.
  return name != L"." && name != L".." && name.find(L'/') == std::wstring::npos;
}
