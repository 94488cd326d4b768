// Helper program of the log tests: a second process that logs, optionally
// with the service's log feed. Commands arrive one per line on standard
// input; each is answered on standard error ("ok" or an error text).
//
//   feed            installs the log feed and creates it (as the service does)
//   write TEXT      Log::Write
//   raw HEX         Log::WriteRaw of the bytes
//   accept          Log::Accept
//   lines N TAG     N lines "TAG <i> " + 1000 times TAG's first letter
#include <iostream>
#include <string>

#include "common/exception.h"
#include "common/log.h"
#include "platform/text.h"
#include "service/serverpipe.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      if (line == "feed") {
        UseServerPipeForLog();
        Log::Instance(false);
      } else if (line.rfind("write ", 0) == 0) {
        Log::Instance().Write(platform::FromUtf8(line.substr(6)));
      } else if (line.rfind("raw", 0) == 0) {
        const std::string bytes = FromHex(line.size() > 4 ? line.substr(4) : "");
        Log::Instance().WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
      } else if (line == "accept") {
        Log::Instance().Accept();
      } else if (line.rfind("lines ", 0) == 0) {
        const std::size_t blank = line.find(' ', 6);
        const int count = std::stoi(line.substr(6, blank - 6));
        const std::string tag = line.substr(blank + 1);
        for (int i = 0; i < count; ++i) {
          Log::Instance().Write(platform::FromUtf8(tag + " " + std::to_string(i) + " " +
                                                   std::string(1000, tag[0])));
        }
      }
      std::cerr << "ok" << std::endl;
    } catch (const Exception& e) {
      std::cerr << platform::ToUtf8(e.Message()) << std::endl;
    }
  }
  return 0;
}
