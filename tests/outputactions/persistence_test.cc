// The output actions in the configuration file: every setting in its
// element, in the fixed order, and back.
#include <gtest/gtest.h>

#include "common/actions/accumulate.h"
#include "common/actions/distiller.h"
#include "common/actions/reprint.h"
#include "common/actions/runprogram.h"
#include "common/port.h"
#include "common/settings.h"
#include "platform/root.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

class OutputActionPersistenceTest : public kttest::RootTest {};

TEST_F(OutputActionPersistenceTest, SettingsRoundTripInTheirOrder) {
  platform::InitializeRoot();
  auto reprint = std::make_shared<RePrint>();
  reprint->SetPrinterName(L"Office <2>");
  reprint->SetSpoolPausedJob(true);
  auto run = std::make_shared<RunProgram>();
  run->SetProgram(L"/usr/bin/tool");
  run->SetParameters(L"-o \"?DN?.txt\" ?PF?");
  run->SetTimeout(12);
  run->SetStdOut(true);
  run->SetStdErr(false);
  auto distiller = std::make_shared<Distiller>();
  distiller->SetPath(L"/pdf/?SN?.pdf");
  distiller->SetSettings(L"Press Quality.joboptions");
  distiller->SetTimeout(45);
  auto accumulate = std::make_shared<Accumulate>();
  accumulate->SetUid(L"{00000000-1111-2222-3333-444444444444}");
  accumulate->SetTimeoutTriggerEnabled(true);
  accumulate->SetSearchTriggerEnabled(true);
  accumulate->SetTimeoutSeconds(90);
  accumulate->SetFileSize(7);
  accumulate->SetFileSizeUnit(1);
  accumulate->SetSearchTriggerText(L"%%EOF & more");
  accumulate->SetSearchType(1);
  accumulate->children().Add(reprint);

  Settings settings;
  auto port = std::make_shared<Port>();
  port->actions().SetName(L"Out");
  for (const ActionPtr& action : {ActionPtr(run), ActionPtr(distiller), ActionPtr(accumulate)}) {
    port->actions().children().Add(action);
  }
  settings.ports().ports().push_back(port);
  const std::wstring first = platform::FromUtf8(root_.File("first.xml"));
  settings.Save(first);
  const std::string xml = kttest::ReadFileBytes(platform::ToUtf8(first));

  // The elements in their order.
  std::size_t at = 0;
  for (const char* element :
       {"<RunProgram>", "<Program>/usr/bin/tool</Program>", "<Parameters>-o &quot;?DN?.txt&quot; ?PF?</Parameters>",
        "<Timeout>12</Timeout>", "<StdErr>false</StdErr>", "<StdOut>true</StdOut>", "</RunProgram>", "<Distill>",
        "<Path>/pdf/?SN?.pdf</Path>", "<Settings>Press Quality.joboptions</Settings>", "<Timeout>45</Timeout>",
        "</Distill>", "<Accumulate>", "<UID>{00000000-1111-2222-3333-444444444444}</UID>",
        "<FileSizeTriggerEnabled>false</FileSizeTriggerEnabled>", "<SearchTriggerEnabled>true</SearchTriggerEnabled>",
        "<TimeoutTriggerEnabled>true</TimeoutTriggerEnabled>", "<TimeoutSeconds>90</TimeoutSeconds>",
        "<FileSize>7</FileSize>", "<FileSizeUnit>1</FileSizeUnit>",
        "<SearchTriggerText>%%EOF &amp; more</SearchTriggerText>", "<SearchType>1</SearchType>", "<Actions>",
        "<RePrint>", "<PrinterName>Office &lt;2&gt;</PrinterName>", "<SpoolPausedJob>true</SpoolPausedJob>",
        "</RePrint>", "</Actions>", "</Accumulate>"}) {
    const std::size_t found = xml.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << "\n" << xml;
    at = found;
  }

  Settings loaded;
  loaded.Load(first);
  const std::wstring second = platform::FromUtf8(root_.File("second.xml"));
  loaded.Save(second);
  EXPECT_EQ(kttest::ReadFileBytes(platform::ToUtf8(second)), xml);
  const auto& children = loaded.ports().ports().at(0)->actions().children().children();
  ASSERT_EQ(children.size(), 3u);
  auto* read_run = dynamic_cast<RunProgram*>(children[0].get());
  ASSERT_NE(read_run, nullptr);
  EXPECT_EQ(read_run->Timeout(), 12);
  EXPECT_FALSE(read_run->StdErr());
  auto* read_accumulate = dynamic_cast<Accumulate*>(children[2].get());
  ASSERT_NE(read_accumulate, nullptr);
  EXPECT_EQ(read_accumulate->SearchTriggerText(), L"%%EOF & more");
  ASSERT_EQ(read_accumulate->children().size(), 1u);
  auto* read_reprint = dynamic_cast<RePrint*>(read_accumulate->children().children()[0].get());
  ASSERT_NE(read_reprint, nullptr);
  EXPECT_EQ(read_reprint->PrinterName(), L"Office <2>");
  EXPECT_TRUE(read_reprint->SpoolPausedJob());
}

}  // namespace
