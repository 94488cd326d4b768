// What the output-action tests share: a fresh root with the job object
// registered, jobs made by ProgID, the log's lines, and an action that
// records the job it sees.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/actions/actionobject.h"
#include "common/jobaccess.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/root.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace kttest {

class ActionTest : public RootTest {
 protected:
  void SetUp() override {
    platform::InitializeRoot();
    ASSERT_TRUE(win::SUCCEEDED(platform::com::RegisterServer(JobServerPath())));
  }

  // A new job object with a spool file holding bytes.
  platform::com::ComPtr<Ijob> NewJob(const std::string& bytes = "data", const std::wstring& document = L"doc") {
    platform::com::ComPtr<Ijob> job;
    EXPECT_TRUE(win::SUCCEEDED(platform::com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid())));
    const std::string spool = root_.File("spool-" + std::to_string(++jobs_) + ".prn");
    WriteFileBytes(spool, bytes);
    SetJobText(job.Get(), &Ijob::put_PrintFilePath, platform::FromUtf8(spool));
    SetJobText(job.Get(), &Ijob::put_DocumentName, document);
    SetJobText(job.Get(), &Ijob::put_UserName, L"alice");
    SetJobText(job.Get(), &Ijob::put_MachineName, L"\\\\desk");
    SetJobText(job.Get(), &Ijob::put_PrinterName, L"Virtual");
    SetJobLong(job.Get(), &Ijob::put_TotalPages, 1);
    SetJobLong(job.Get(), &Ijob::put_Copies, 1);
    SetJobLong(job.Get(), &Ijob::put_Size, static_cast<platform::com::LONG>(bytes.size()));
    return job;
  }

  platform::com::Apartment apartment_;
  int jobs_ = 0;
};

// Collects what the log writes (its lines go to standard output too).
class LogCapture {
 public:
  LogCapture() { ::testing::internal::CaptureStdout(); }
  ~LogCapture() {
    if (!taken_) ::testing::internal::GetCapturedStdout();
  }
  std::string Text() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// What a child action saw of the job when it ran.
struct SeenJob {
  std::wstring print_file;
  std::string data;
  std::wstring document;
  std::wstring user;
  std::wstring machine;
  std::wstring printer;
  std::wstring datatype;
  long pages = 0;
  long copies = 0;
  long size = 0;
  long serial = 0;
};

class Recorder final : public IActionObject {
 public:
  static inline const SXP::Tag kTag{"TestRecorder"};
  explicit Recorder(std::vector<SeenJob>* seen) : seen_(seen) {}
  void Run(Ijob* job, bool) override {
    SeenJob s;
    s.print_file = JobText(job, &Ijob::get_PrintFilePath);
    s.data = ReadFileBytes(platform::ToUtf8(s.print_file));
    s.document = JobText(job, &Ijob::get_DocumentName);
    s.user = JobText(job, &Ijob::get_UserName);
    s.machine = JobText(job, &Ijob::get_MachineName);
    s.printer = JobText(job, &Ijob::get_PrinterName);
    s.datatype = JobText(job, &Ijob::get_DataType);
    s.pages = JobLong(job, &Ijob::get_TotalPages);
    s.copies = JobLong(job, &Ijob::get_Copies);
    s.size = JobLong(job, &Ijob::get_Size);
    s.serial = JobLong(job, &Ijob::get_SerialNumber);
    seen_->push_back(s);
  }
  std::wstring GetName() const override { return L"Recorder"; }
  std::wstring GetSummary() const override { return L""; }
  std::wstring GetDescription() const override { return L""; }
  const SXP::Tag& GetClassTag() const override { return kTag; }
  void WriteElement(SXP::Writer&, const SXP::Attributes&) const override {}
  void BeginElement(SXP::IParser&, SXP::IElement&) override {}
  void EndElement(SXP::IParser&, SXP::IElement&) override {}

 private:
  std::vector<SeenJob>* seen_;
};

// Makes a file immutable (not even root may delete or change it) for a
// scope; ok() is false where the file system or the process cannot.
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    ok_ = fd_ >= 0 && SetImmutable(true);
  }
  ~ImmutableFile() {
    if (ok_) SetImmutable(false);
    if (fd_ >= 0) close(fd_);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool ok() const { return ok_; }

 private:
  bool SetImmutable(bool on) {
    int flags = 0;
    if (ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  int fd_;
  bool ok_ = false;
};

}  // namespace kttest
