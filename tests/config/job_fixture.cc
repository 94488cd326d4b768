#include "tests/config/job_fixture.h"

#include <sstream>

#include "common/files.h"
#include "platform/text.h"

namespace kttest {

namespace {
const SXP::Tag kProbeTag("ProbeAction");
}

const SXP::Tag& ProbeAction::GetClassTag() const { return kProbeTag; }

JobTest::JobTest() {
  const platform::com::HRESULT registered = platform::com::RegisterServer(BinDir() + "/libktjob.so");
  EXPECT_EQ(registered, platform::com::S_OK) << "libktjob.so must be built next to the tests";
  job_ = NewJob();
}

platform::com::ComPtr<Ijob> JobTest::NewJob() const {
  platform::com::ComPtr<Ijob> job;
  const platform::com::HRESULT created = platform::com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid());
  EXPECT_EQ(created, platform::com::S_OK);
  return job;
}

std::vector<std::string> JobTest::LogTexts() const {
  const std::string path = platform::ToUtf8(ReadRegistryString(L"LogFile"));
  std::istringstream file(ReadFileBytes(path));
  std::vector<std::string> texts;
  std::string line;
  // A line is "yyyy/mm/dd hh:mm build text"; the four header lines are not.
  while (std::getline(file, line)) {
    if (line.size() < 17 || line[4] != '/' || line[13] != ':') continue;
    const std::size_t text = line.find(' ', 17);
    texts.push_back(text == std::string::npos ? std::string() : line.substr(text + 1));
  }
  return texts;
}

}  // namespace kttest
