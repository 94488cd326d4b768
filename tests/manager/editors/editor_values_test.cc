// What the action editors decide without a window: the default output paths
// of a Write File and a Distiller action, the reading of number fields, the
// Distiller's least time-out.
#include <gtest/gtest.h>

#include "common/actions/distiller.h"
#include "common/actions/writefileout.h"
#include "manager/editors/editor_values.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

using manager::DefaultWriteFilePath;
using manager::DistillerTimeoutToStore;
using manager::ReadNumberField;

class DefaultPath : public kttest::RootTest {};

// The text driver wins over XPS; the folder is the archive of the root the
// manager runs against.
TEST_F(DefaultPath, ExtensionFollowsTheDriverKind) {
  const std::wstring archive = platform::FromUtf8(root_.File("archive")) + L"/?SN?";
  struct Case {
    bool is_text, is_xps;
    const wchar_t* extension;
  };
  for (const Case c : {Case{false, false, L".prn"}, Case{true, false, L".txt"},
                       Case{false, true, L".xps"}, Case{true, true, L".txt"}}) {
    SCOPED_TRACE(testing::Message() << "text " << c.is_text << ", xps " << c.is_xps);
    EXPECT_EQ(DefaultWriteFilePath(c.is_text, c.is_xps), archive + c.extension);
  }
}

TEST_F(DefaultPath, FollowsTheRootOfTheMoment) {
  const std::wstring first = DefaultWriteFilePath(false, false);
  kttest::TempRoot other;
  EXPECT_NE(DefaultWriteFilePath(false, false), first);
  EXPECT_EQ(DefaultWriteFilePath(false, false), platform::FromUtf8(other.File("archive/?SN?.prn")));
}

TEST_F(DefaultPath, OnlyAnEmptyPathIsFilled) {
  WriteFileOut action;
  action.SetPath(L"");
  manager::FillEmptyWriteFilePath(action, true, false);
  EXPECT_EQ(action.Path(), DefaultWriteFilePath(true, false));
  // Filled once, the path is the action's own: other flags change nothing.
  manager::FillEmptyWriteFilePath(action, false, true);
  EXPECT_EQ(action.Path(), DefaultWriteFilePath(true, false));

  action.SetPath(L"/srv/out/?DocumentName?.PRN");
  manager::FillEmptyWriteFilePath(action, true, true);
  EXPECT_EQ(action.Path(), L"/srv/out/?DocumentName?.PRN");
}

// A new Distiller action, and a stored one without a path, writes into the
// root's archive, where the administrators read its PDFs.
TEST_F(DefaultPath, ANewDistillerActionWritesIntoTheArchive) {
  EXPECT_EQ(Distiller().Path(), platform::FromUtf8(root_.File("archive/?SN?.PDF")));
  EXPECT_EQ(manager::DefaultDistillerPath(), Distiller().Path());
}

TEST(NumberField, ReadsLikeTheSystemsWideTextToLong) {
  struct Case {
    const wchar_t* text;
    int value;
  };
  const Case cases[] = {
      {L"abc", 0},
      {L"", 0},
      {L"45s", 45},
      {L"45", 45},
      {L" -3", -3},
      {L"\t+7", 7},
      {L"- 3", 0},
      {L"0x10", 0},
      {L"99999999999", 2147483647},
      {L"2147483648", 2147483647},
      {L"2147483647", 2147483647},
      {L"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    EXPECT_EQ(ReadNumberField(c.text), c.value);
  }
}

TEST(NumberField, DistillerStoresAtLeastTenSeconds) {
  struct Case {
    const wchar_t* text;
    int stored;
  };
  for (const Case c : {Case{L"0", 10}, Case{L"5", 10}, Case{L"10", 10}, Case{L"abc", 10},
                       Case{L"-4", 10}, Case{L"11", 11}, Case{L"3600", 3600}}) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    EXPECT_EQ(DistillerTimeoutToStore(ReadNumberField(c.text)), c.stored);
  }
}

}  // namespace
