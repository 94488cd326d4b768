// The decisions of the Accumulate editor's OK and of the script editor's
// remembered placement, without a window.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/exception.h"
#include "manager/editors/accumulate_checks.h"
#include "manager/editors/run_as_logon.h"
#include "manager/editors/script_placement.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/manager/support/fakes.h"
#include "tests/support/temp_root.h"

namespace manager {
namespace {

// ---- Accumulate ------------------------------------------------------------------

constexpr wchar_t kNoTrigger[] = L"At least one trigger must be enabled.";
constexpr wchar_t kTimeout[] = L"The timeout value must be a number larger than 0.";
constexpr wchar_t kSize[] = L"The file size value must be a number larger than 0.";
constexpr wchar_t kText[] = L"The trigger text must be at least one character long.";
constexpr wchar_t kActions[] = L"You must add at least one action.";

AccumulateFields ValidTimeout() {
  AccumulateFields fields;
  fields.timeout_on = true;
  fields.timeout_text = L"30";
  fields.action_count = 1;
  return fields;
}

TEST(AccumulateChecksTest, TimeoutTextsAsTyped) {
  const struct {
    const wchar_t* text;
    bool passes;
  } cases[] = {
      {L"30", true},   {L"+30", true},         {L"1", true},       {L"2147483647", true},
      {L"0", false},   {L"-5", false},          {L"", false},       {L" 30", false},
      {L"30 x", false}, {L"30 ", false},        {L"+", false},      {L"99999999999", false},
      {L"2147483648", false}, {L"-0", false},   {L"3O", false},
  };
  for (const auto& c : cases) {
    AccumulateFields fields = ValidTimeout();
    fields.timeout_text = c.text;
    EXPECT_EQ(FirstAccumulateRefusal(fields), c.passes ? L"" : kTimeout) << "\"" << c.text << "\"";
  }
}

TEST(AccumulateChecksTest, ChecksRunInOrderAndTheFirstFailureSpeaks) {
  AccumulateFields none;  // every value valid, no trigger on
  none.timeout_text = L"30";
  none.size_text = L"100";
  none.search_text = L"x";
  none.action_count = 1;
  EXPECT_EQ(FirstAccumulateRefusal(none), kNoTrigger);

  // A bad size with a valid time-out is named before the text and the actions.
  AccumulateFields size = ValidTimeout();
  size.size_on = true;
  size.size_text = L"0";
  size.search_on = true;
  size.action_count = 0;
  EXPECT_EQ(FirstAccumulateRefusal(size), kSize);

  AccumulateFields text = ValidTimeout();
  text.search_on = true;
  text.action_count = 0;
  EXPECT_EQ(FirstAccumulateRefusal(text), kText);
  text.search_text = L" ";  // one blank is a trigger text
  EXPECT_EQ(FirstAccumulateRefusal(text), kActions);
  text.action_count = 2;
  EXPECT_EQ(FirstAccumulateRefusal(text), L"");

  // A trigger that is off keeps whatever its text holds.
  AccumulateFields off = ValidTimeout();
  off.size_text = L"rubbish";
  EXPECT_EQ(FirstAccumulateRefusal(off), L"");
  AccumulateFields only_size;
  only_size.size_on = true;
  only_size.size_text = L"+7";
  only_size.timeout_text = L"-1";
  only_size.action_count = 1;
  EXPECT_EQ(FirstAccumulateRefusal(only_size), L"");
}

// ---- Script editor placement ----------------------------------------------------

SavedPlacement Saved(std::int64_t top, std::int64_t bottom, std::int64_t left, std::int64_t right) {
  SavedPlacement saved;
  saved.top = static_cast<std::uint32_t>(top);
  saved.bottom = static_cast<std::uint32_t>(bottom);
  saved.left = static_cast<std::uint32_t>(left);
  saved.right = static_cast<std::uint32_t>(right);
  return saved;
}

TEST(ScriptPlacementTest, RestorePredicate) {
  using Kind = Restore::Kind;
  SavedPlacement missing_right = Saved(10, 410, 20, 620);
  missing_right.right.reset();
  SavedPlacement maximised_alone;
  maximised_alone.top = kSavedMaximised;
  const struct {
    const char* name;
    SavedPlacement saved;
    int width, height;
    Kind kind;
  } cases[] = {
      {"nothing saved", SavedPlacement(), 1024, 768, Kind::kNothing},
      {"a value missing", missing_right, 1024, 768, Kind::kNothing},
      {"maximised with no rectangle saved before", maximised_alone, 1024, 768, Kind::kNothing},
      {"maximised", Saved(-1, 410, 20, 620), 1024, 768, Kind::kMaximise},
      {"valid", Saved(10, 410, 20, 620), 1024, 768, Kind::kRectangle},
      {"negative left", Saved(10, 410, -5, 620), 1024, 768, Kind::kNothing},
      {"negative top", Saved(-2, 410, 20, 620), 1024, 768, Kind::kNothing},
      {"left at the display's width", Saved(10, 410, 1024, 1500), 1024, 768, Kind::kNothing},
      {"top beyond the display", Saved(800, 1200, 20, 620), 1024, 768, Kind::kNothing},
      // 200 x 100 visible of 400 x 400 saved: under half.
      {"visible area under half", Saved(668, 1068, 824, 1224), 1024, 768, Kind::kNothing},
      // 400 x 200 visible of 400 x 400 saved: exactly half is enough.
      {"visible area half", Saved(568, 968, 624, 1024), 1024, 768, Kind::kRectangle},
      {"display size unknown", Saved(10, 410, 20, 620), 0, 768, Kind::kNothing},
  };
  for (const auto& c : cases) {
    const Restore restore = DecideRestore(c.saved, c.width, c.height);
    EXPECT_EQ(restore.kind, c.kind) << c.name;
  }
  const Restore valid = DecideRestore(Saved(10, 410, 20, 620), 1024, 768);
  EXPECT_EQ(valid.rect.left, 20);
  EXPECT_EQ(valid.rect.top, 10);
  EXPECT_EQ(valid.rect.right, 620);
  EXPECT_EQ(valid.rect.bottom, 410);
}

TEST(ScriptPlacementTest, SaveDecision) {
  const WindowRect rect{20, 10, 620, 410};
  using Values = std::vector<std::pair<std::wstring, std::uint32_t>>;
  EXPECT_EQ(DecideSave(ShowState::kNormal, rect),
            (Values{{kSavedTop, 10}, {kSavedBottom, 410}, {kSavedLeft, 20}, {kSavedRight, 620}}));
  EXPECT_EQ(DecideSave(ShowState::kMaximised, rect), (Values{{kSavedTop, 0xFFFFFFFFu}}));
  EXPECT_EQ(DecideSave(ShowState::kOther, rect), Values{});
}

class ScriptPlacementRegistryTest : public kttest::RootTest {};

TEST_F(ScriptPlacementRegistryTest, WrittenValuesAreReadBackAndAMaximisedOkKeepsTheRest) {
  EXPECT_FALSE(ReadSavedPlacement().top.has_value());
  WriteSavedPlacement(DecideSave(ShowState::kNormal, WindowRect{20, 10, 620, 410}));
  WriteSavedPlacement(DecideSave(ShowState::kMaximised, WindowRect{0, 0, 1, 1}));
  const SavedPlacement saved = ReadSavedPlacement();
  EXPECT_EQ(saved.top, kSavedMaximised);
  EXPECT_EQ(saved.bottom, 410u);
  EXPECT_EQ(saved.left, 20u);
  EXPECT_EQ(saved.right, 620u);
  EXPECT_EQ(DecideRestore(saved, 1024, 768).kind, Restore::Kind::kMaximise);

  // A value of another type counts as missing.
  platform::registry::Key key;
  ASSERT_EQ(platform::registry::Key::Open(platform::registry::Hive::LocalMachine,
                                          platform::registry::kProductKey, &key),
            0u);
  ASSERT_EQ(key.SetString(kSavedLeft, L"20"), 0u);
  EXPECT_EQ(DecideRestore(ReadSavedPlacement(), 1024, 768).kind, Restore::Kind::kNothing);
}

// A failed save names the line of its path: the normal rectangle's, or the
// maximised Top's.
TEST_F(ScriptPlacementRegistryTest, AFailedSaveNamesItsLine) {
  kttest::WriteFileBytes(root_.File("not-a-folder"), "x");
  setenv("KESTRUNE_ROOT", root_.File("not-a-folder/root").c_str(), 1);
  const struct {
    ShowState state;
    const wchar_t* where;
  } cases[] = {{ShowState::kNormal, L"(scripteditordialogcontroller - 102)"},
               {ShowState::kMaximised, L"(scripteditordialogcontroller - 123)"}};
  for (const auto& c : cases) {
    try {
      WriteSavedPlacement(DecideSave(c.state, WindowRect{20, 10, 620, 410}));
      ADD_FAILURE() << "saved without a registry";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message().ends_with(c.where)) << platform::ToUtf8(e.Message());
    }
  }
}

// ---- Run As logon check -----------------------------------------------------------

class RunAsLogonTest : public kttest::SeamsTest {};

TEST_F(RunAsLogonTest, TheTextsAsTypedAreCheckedAndARefusalNamesNoReason) {
  seams_.logons.valid_user = L"printer";
  seams_.logons.valid_password = L" Secret ";
  EXPECT_EQ(RunAsLogonRefusal(L"printer", L".", L" Secret "), L"");
  EXPECT_EQ(RunAsLogonRefusal(L"printer", L".", L"Secret"), kRunAsLogonRefused);
  ASSERT_EQ(seams_.logons.calls.size(), 2u);
  EXPECT_EQ(seams_.logons.calls[0].domain, L".");
  EXPECT_EQ(seams_.logons.calls[1].password, L"Secret");

  seams_.logons.refusal = 1355;  // another domain
  EXPECT_EQ(RunAsLogonRefusal(L"printer", L"ELSEWHERE", L"x"), kRunAsLogonRefused);
  seams_.logons.refusal = 1062;  // the check needed the service
  EXPECT_EQ(RunAsLogonRefusal(L"printer", L".", L"x"), kRunAsServiceNotRunning);
}

}  // namespace
}  // namespace manager
