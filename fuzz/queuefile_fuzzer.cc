// The queue file: any bytes as a file in the watch folder, loaded the way
// the service thread loads it, and its print file path checked against the
// spool folder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/jobinfo2wrapper.h"
#include "fuzz/fuzz_support.h"
#include "platform/file.h"

namespace {

// The service thread never asks the spooler for a loaded job.
win::DWORD NoJob(platform::spooler::PrinterHandle, win::DWORD, platform::spooler::JobInfo2*) {
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::FileHandle file(::memfd_create("queuefile", 0));
  if (file.get() < 0) std::abort();
  if (size > 0 && ::write(file.get(), data, size) != static_cast<ssize_t>(size)) std::abort();
  if (::lseek(file.get(), 0, SEEK_SET) != 0) std::abort();
  JobInfo2Wrapper job(&NoJob);
  job.Load(file);
  JobInfo2Wrapper::IsTrustedPrintFilePath(job.Get(L"PrintFilePath"), L"/var/lib/kestrune/spool/");
  return 0;
}
