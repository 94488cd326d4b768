// Lays out a mail with a large attachment, as the Send Mail action streams
// it to the SMTP server, and compares the rate with a plain read of the same
// file: the base64 lines must not be the slow part of a send.
//
//   mail_bench [MEGABYTES]   (default 256)
//
// Works in a temporary folder under TMPDIR (or /tmp), removed afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mail/message.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrune-mail-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const std::string path = folder + "/job.prn";

  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  for (std::size_t i = 0; i < megabytes; ++i) std::fwrite(block.data(), 1, block.size(), file);
  std::fclose(file);

  // A plain read of the file, for comparison.
  auto start = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_RDONLY);
  std::size_t read_bytes = 0;
  for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;) read_bytes += n;
  close(fd);
  const double read_seconds = Seconds(start);

  // The message, read in the blocks libcurl asks for.
  start = std::chrono::steady_clock::now();
  platform::mail::Message message;
  message.SetTo(L"office@example.org");
  message.SetSubject(L"Benchmark");
  message.SetBody(L"See attached.");
  if (message.AttachFile(path, L"job.prn") != 0) return 1;
  std::size_t message_bytes = 0;
  std::vector<char> buffer(64 * 1024);
  for (std::size_t count = 1; count > 0;) {
    if (message.Read(buffer.data(), buffer.size(), &count) != 0) return 1;
    message_bytes += count;
  }
  const double mail_seconds = Seconds(start);

  std::printf("attachment %zu MiB: plain read %.0f MiB/s; mail layout %.0f MiB/s of file "
              "(%.0f MiB of message)\n",
              megabytes, read_bytes / 1048576.0 / read_seconds,
              read_bytes / 1048576.0 / mail_seconds, message_bytes / 1048576.0);
  std::filesystem::remove_all(folder);
  return 0;
}
