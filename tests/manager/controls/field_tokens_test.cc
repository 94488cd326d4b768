#include "manager/controls/field_tokens.h"

#include <gtest/gtest.h>

namespace kttest {
namespace {

TEST(FieldTokensTest, IdsOneToTwentySixCarryTheirTokensInMenuOrder) {
  const wchar_t* const expected[] = {
      L"?ID?", L"?PN?", L"?SN?", L"?MN?", L"?UN?", L"?DN?", L"?DX?", L"?DY?", L"?NN?",
      L"?DT?", L"?DR?", L"?TP?", L"?PR?", L"?SI?", L"?PF?", L"?SE?", L"?MI?", L"?HO?",
      L"?DA?", L"?MO?", L"?YE?", L"?WD?", L"?OR?", L"?PW?", L"?PL?", L"?PS?"};
  ASSERT_EQ(FieldTokens().size(), 26u);
  for (std::size_t i = 0; i < FieldTokens().size(); ++i) {
    const FieldToken& field = FieldTokens()[i];
    EXPECT_EQ(field.id, static_cast<int>(i + 1));
    EXPECT_STREQ(field.token, expected[i]);
    // The token is read back from the label, as the menu does on a pick.
    EXPECT_EQ(TokenFromMenuLabel(FieldMenuLabel(field)), field.token);
  }
  EXPECT_EQ(FieldMenuLabel(FieldTokens()[0]), L"Job Identifier (?ID?)");
  // The brackets in a description come before the token's parenthesis.
  EXPECT_EQ(FieldMenuLabel(FieldTokens()[7]), L"Document Name [no folders and no extension] (?DY?)");
  EXPECT_EQ(TokenFromMenuLabel(L"no parenthesis"), L"");
}

}  // namespace
}  // namespace kttest
