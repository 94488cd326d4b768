#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "common/driverinformation.h"
#include "common/drivers.h"
#include "common/exception.h"
#include "common/jsontype.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace kttest {
namespace {

// The tree as compact text: null, true, 12, "s", [a,b], {k:v}.
std::string Show(const JSONPtr& value) {
  if (std::dynamic_pointer_cast<JSONNull>(value)) return "null";
  if (auto b = std::dynamic_pointer_cast<JSONBoolean>(value)) return b->value ? "true" : "false";
  if (auto n = std::dynamic_pointer_cast<JSONNumber>(value)) return n->text;
  if (auto s = std::dynamic_pointer_cast<JSONString>(value)) return "\"" + s->text + "\"";
  if (auto a = std::dynamic_pointer_cast<JSONArray>(value)) {
    std::string text = "[";
    for (const auto& v : a->values) text += (text.size() > 1 ? "," : "") + Show(v);
    return text + "]";
  }
  if (auto o = std::dynamic_pointer_cast<JSONObject>(value)) {
    std::string text = "{";
    for (const auto& [k, v] : o->members) text += (text.size() > 1 ? "," : "") + k + ":" + Show(v);
    return text + "}";
  }
  return "?";
}

std::string Parse(const std::string& input) {
  std::istringstream in(input);
  try {
    return Show(ParseJSONValue(in));
  } catch (const std::runtime_error& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(JsonReaderTest, InputToTreeOrError) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", "null"},
      {" \t\r\n", "null"},
      {" true ", "true"},
      {"false", "false"},
      {"null", "null"},
      {"tru", "error: Unknown literal"},
      {"@", "error: Unexpected character"},
      {"[1 2 3]", "[1,2,3]"},
      {"[1,,2,]", "[1,2]"},
      {"[]", "[]"},
      {"[1", "error: Array not terminated"},
      {"{\"a\":1,\"a\":2}", "{a:2}"},
      {"{\"b\":[true], \"a\":{}}", "{a:{},b:[true]}"},
      {"{\"a\":\"b\"", "error: Object not terminated"},
      {"{\"a\":1", "{a:1}"},
      {"{1:2}", "error: Expected string as key to member in object"},
      {"{\"a\" 1}", "error: Expected colon between key and value in object member"},
      {"0", "0"},
      {"0.12", "0.12"},
      {"-0", "-0"},
      {"1e-5", "1e-5"},
      {"2E+10", "2E+10"},
      {"1+2", "1"},
      {"012", "error: Numbers should not start with a zero"},
      {"1.2.3", "error: Only one decimal point allowed in a number"},
      {"1e5.2", "error: Only one decimal point allowed in a number"},
      {"1e5e", "error: Only one exponent allowed"},
      {"1-2", "error: Minus symbol only allowed in first character or before exponent"},
      {"1 2", "1"},
      {"\"\\u0041\"", "\"A\""},
      {"\"\\u00e9\"", "\"\xC3\xA9\""},
      {"\"\\u0100\"", "error: Unicode values > 0xFF not supported"},
      {"\"\\u12", "error: unicode escape short"},
      {"\"\\u12G4\"", "error: Not a hex character"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\"\\/\b\f\n\r\t\""},
      {"\"\\q\"", "error: Unknown escape"},
      {"\"abc", "error: string not terminated"},
      {"\"a\x01\"", "error: unescaped character"},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.input), c.expected) << "input: " << c.input;
}

TEST(JsonReaderTest, DeepNestingIsAnErrorNotAStackOverflow) {
  EXPECT_EQ(Parse(std::string(1000000, '[')), "error: Values nested too deeply");
  EXPECT_EQ(Parse(std::string(1000000, '{')), "error: Values nested too deeply");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":[";
  EXPECT_EQ(Parse(objects), "error: Values nested too deeply");
  // 256 levels are fine.
  EXPECT_EQ(Parse(std::string(256, '[') + std::string(256, ']')).size(), 512u);
}

class DriverInformationTest : public RootTest {
 protected:
  std::string Write(const std::string& text) {
    std::string path = root_.File("drivers.json");
    WriteFileBytes(path, text);
    return path;
  }
};

TEST_F(DriverInformationTest, Lookups) {
  DriverInformation info(Write(R"({
    "Text Driver": {"IsText": true},
    "Xps Driver": {"IsXPS": true, "RequiresUI": true},
    "Odd Driver": {"IsText": "yes"},
    "Caf\u00e9": {"RequiresUI": true},
    "Broken": 3
  })"));
  EXPECT_TRUE(info.IsText(L"Text Driver"));
  EXPECT_FALSE(info.IsXPS(L"Text Driver"));
  EXPECT_FALSE(info.RequiresUI(L"Text Driver"));
  EXPECT_TRUE(info.IsXPS(L"Xps Driver"));
  EXPECT_TRUE(info.RequiresUI(L"Xps Driver"));
  EXPECT_FALSE(info.IsText(L"Odd Driver"));
  EXPECT_TRUE(info.RequiresUI(L"Caf\u00e9"));
  EXPECT_FALSE(info.RequiresUI(L"text driver"));  // names compare exactly
  EXPECT_EQ(info.Lookup(L"Nobody"), nullptr);
  try {
    info.IsText(L"Broken");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Driver information must be a JSON object in drivers.json.");
  }
}

TEST_F(DriverInformationTest, EmptyOrMissingFileFailsAtTheFirstLookup) {
  for (const std::string& path : {Write(""), root_.File("missing.json"), Write("[1]")}) {
    DriverInformation info(path);
    try {
      info.RequiresUI(L"Any");
      FAIL() << path;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), L"Error in format of drivers.json, root must be JSONObject.");
    }
  }
  EXPECT_THROW(DriverInformation(Write("{\"a\" 1}")), std::runtime_error);
}

TEST_F(DriverInformationTest, DriversLeavesOutThoseThatRequireUI) {
  std::string path = Write(R"({"Generic PostScript": {"RequiresUI": true}})");
  Drivers drivers(path);
  EXPECT_EQ(drivers.Names(),
            (std::vector<std::wstring>{L"Generic / Text Only", L"Generic Raw Passthrough"}));
  EXPECT_TRUE(drivers.Contains(L"Generic / Text Only"));
  EXPECT_FALSE(drivers.Contains(L"generic / text only"));
  EXPECT_FALSE(drivers.Contains(L"Generic PostScript"));
  // The shipped file beside the programs lists the built-in drivers.
  Drivers shipped;
  EXPECT_EQ(shipped.Names().size(), 3u);
  EXPECT_TRUE(DriverInformation().IsText(L"Generic / Text Only"));
  EXPECT_EQ(GetDriverInformationPath(), platform::FromUtf8(BinDir() + "/drivers.json"));
}

}  // namespace
}  // namespace kttest
