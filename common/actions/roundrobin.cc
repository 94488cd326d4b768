#include "common/actions/roundrobin.h"

#include "common/exception.h"

namespace {
constexpr const wchar_t* kMakerKey = L"SOFTWARE\\Hollinby";
}

RoundRobinValue::RoundRobinValue(const std::wstring& uid, const wchar_t* source_file,
                                 const Lines& lines)
    : uid_(uid), source_file_(source_file), lines_(lines) {
  using platform::registry::Hive;
  using platform::registry::Key;
  Key maker;
  win::DWORD error = Key::Create(Hive::LocalMachine, kMakerKey, &maker);
  if (error != win::ERROR_SUCCESS) throw Exception(error, lines_.open_maker_key, source_file_);
  error = Key::Create(Hive::LocalMachine, platform::registry::kProductKey, &key_);
  if (error != win::ERROR_SUCCESS) throw Exception(error, lines_.open_product_key, source_file_);
}

std::uint32_t RoundRobinValue::Read() const {
  std::uint32_t value = 0;
  const win::DWORD error = key_.GetDword(uid_, &value);
  if (error == win::ERROR_FILE_NOT_FOUND) return 0;
  if (error != win::ERROR_SUCCESS) throw Exception(error, lines_.read, source_file_);
  return value;
}

void RoundRobinValue::Write(std::uint32_t index) const {
  const win::DWORD error = key_.SetDword(uid_, index);
  if (error != win::ERROR_SUCCESS) throw Exception(error, lines_.write, source_file_);
}
