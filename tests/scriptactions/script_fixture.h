// A job test whose root also has the script engine registered, with
// helpers to read job fields and to round-trip actions through XML.
#pragma once

#include <cstdio>
#include <string>

#include "common/actions/actions.h"
#include "common/jobaccess.h"
#include "common/sxp/parser.h"
#include "common/sxp/writer.h"
#include "platform/vbscript/activescript.h"
#include "tests/config/job_fixture.h"

namespace kttest {

class ScriptJobTest : public JobTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::com::RegisterServer(platform::com::VBScriptServerPath()), platform::com::S_OK);
  }

  std::wstring Text(JobTextGetter getter) { return JobText(job(), getter); }
  long Number(JobLongGetter getter) { return JobLong(job(), getter); }

  // Reads the XML text as the content of an "Actions" element.
  Actions ReadActions(const std::string& xml) {
    const std::string path = root_.File("actions.xml");
    WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Actions>" + xml + "</Actions>\n");
    Actions actions;
    SXP::CParser parser(&actions);
    EXPECT_EQ(parser.Parse(path), SXP::CParser::kOk);
    return actions;
  }

  // The XML an action writes.
  std::string Written(const IActionObject& action) {
    const std::string path = root_.File("written.xml");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    {
      SXP::Writer writer(file);
      writer.WriteObject(action, SXP::Attributes());
    }
    std::fclose(file);
    return ReadFileBytes(path);
  }
};

}  // namespace kttest
