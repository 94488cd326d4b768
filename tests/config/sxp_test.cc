// The XML persistence library: text form, encoding, parse errors, tag table.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/sxp/sxp.h"
#include "tests/support/temp_root.h"

namespace {

// Tests the SXP XML layer with Node, a small persist object that writes itself through SXP::Writer
// and reads itself back through CParser callbacks. Saving uses a binary FILE so exact bytes can be
// compared. Parsing hands each element to the current object, BeginElement at its start and
// EndElement at its end; a child element makes Node create a child and pass it to the parser,
// which then feeds that child until its end. The Tags here are interned in the global TagTable,
// which the last test inspects.
const SXP::Tag kRoot("SxpTestRoot");
const SXP::Tag kText("SxpTestText");
const SXP::Tag kNumber("SxpTestNumber");
const SXP::Tag kChild("SxpTestChild");

// A root with one text, one integer and any number of child objects, each a
// root of the same shape.
class Node : public SXP::IPersistObj {
 public:
  std::wstring text;
  int number = 0;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<std::string> seen;  // every element start seen while current

  // Children write and match kChild, the root kRoot; the flag is fixed at construction.
  const SXP::Tag& GetClassTag() const override { return children_tag_ ? kChild : kRoot; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override {
    writer.BeginObject(GetClassTag(), attributes);
    writer.WriteValue(kText, text);
    writer.WriteIntValue(kNumber, number);
    // Each child is written as a whole object, one level deeper, with the same attributes.
    for (const auto& child : children) writer.WriteObject(*child, attributes);
    writer.EndObject(GetClassTag());
  }
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {
    seen.push_back(element.GetName());
    // The new child becomes the parser's current object, so its text and number go to it, not to
    // this node.
    if (element.IsA(kChild)) {
      children.push_back(std::make_unique<Node>(true));
      parser.ReadObject(children.back().get());
    }
  }
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override {
    // Values are taken at the element's end, when its text is complete.
    if (element.IsA(kText)) element.Retrieve(text);
    // "-5" in the file gives -5.
    if (element.IsA(kNumber)) number = std::stoi(element.GetText());
  }

  explicit Node(bool child = false) : children_tag_(child) {}

 private:
  bool children_tag_;
};

std::string Save(const Node& node, const std::string& path) {
  // Binary mode, so the writer's LF bytes reach the file unchanged.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  SXP::Writer writer(file);
  writer.WriteObject(node, {});
  std::fclose(file);
  return kttest::ReadFileBytes(path);
}

class SxpTest : public kttest::RootTest {
 protected:
  std::string Path() const { return root_.File("test.xml"); }
};

TEST_F(SxpTest, WritesIndentedElementsAndReadsThemBack) {
  Node node;
  // The writer escapes <, &, " and >, but writes ' as it is.
  node.text = L"a<b&c\"d'e>";
  node.number = -5;
  node.children.push_back(std::make_unique<Node>(true));
  // An empty value is written as a self-closing element.
  node.children[0]->text = L"";
  const std::string bytes = Save(node, Path());
  EXPECT_EQ(bytes,
            "<SxpTestRoot>\n"
            "\t<SxpTestText>a&lt;b&amp;c&quot;d'e&gt;</SxpTestText>\n"
            "\t<SxpTestNumber>-5</SxpTestNumber>\n"
            "\t<SxpTestChild>\n"
            "\t\t<SxpTestText/>\n"
            "\t\t<SxpTestNumber>0</SxpTestNumber>\n"
            "\t</SxpTestChild>\n"
            "</SxpTestRoot>\n");

  Node back;
  // Preset, so the check below shows the value was read and not left over.
  back.text = L"default";
  SXP::CParser parser(&back);
  ASSERT_EQ(parser.Parse(Path()), 0) << parser.ErrorText();
  EXPECT_EQ(back.text, node.text);
  EXPECT_EQ(back.number, -5);
  ASSERT_EQ(back.children.size(), 1u);
  EXPECT_EQ(back.children[0]->text, L"");
  EXPECT_EQ(parser.ErrorText(), "No error");
  // The root also sees its own element start.
  EXPECT_EQ(back.seen.front(), "SxpTestRoot");
}

TEST_F(SxpTest, EncodesUtf8AndDropsCharactersXmlCannotCarry) {
  EXPECT_EQ(SXP::EncodeText(L"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(SXP::EncodeText(L"\u20AC"), "\xE2\x82\xAC");
  EXPECT_EQ(SXP::EncodeText(std::wstring(1, static_cast<wchar_t>(0x1F600))), "\xF0\x9F\x98\x80");
  // A UTF-16 surrogate pair left in a wide string is one character.
  EXPECT_EQ(SXP::EncodeText(std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}),
            "\xF0\x9F\x98\x80");
  // Control characters other than tab, CR and LF, U+FFFE and a lone high surrogate are dropped; a
  // and b survive around them.
  EXPECT_EQ(SXP::EncodeText(std::wstring{L'a', 0x01, L'\t', 0x1B, L'\r', L'\n', 0xFFFE,
                                         static_cast<wchar_t>(0xD800), L'b'}),
            "a\t\r\nb");
  // An embedded NUL ends the text, so only "ab" is encoded.
  EXPECT_EQ(SXP::EncodeText(std::wstring(L"ab\0cd", 5)), "ab");
  // EscapeText takes narrow text and also drops the control byte while it escapes.
  EXPECT_EQ(SXP::EscapeText("t<\x02>"), "t&lt;&gt;");

  Node node;
  // After the round trip BEL and form feed are gone; the rest, up to a character beyond the BMP,
  // comes back unchanged.
  node.text = std::wstring{L'x', 0x07, 0x0C, L'\u00E9', L'\u20AC', static_cast<wchar_t>(0x1F600)};
  Save(node, Path());
  Node back;
  SXP::CParser parser(&back);
  ASSERT_EQ(parser.Parse(Path()), 0) << parser.ErrorText();
  EXPECT_EQ(back.text, (std::wstring{L'x', L'\u00E9', L'\u20AC', static_cast<wchar_t>(0x1F600)}));
}

TEST_F(SxpTest, LineEndsInsideValuesReadBackAsLf) {
  Node node;
  node.text = L"one\r\ntwo\rthree\nfour";
  Save(node, Path());
  Node back;
  SXP::CParser parser(&back);
  ASSERT_EQ(parser.Parse(Path()), 0);
  // CR LF and a lone CR both read back as LF.
  EXPECT_EQ(back.text, L"one\ntwo\nthree\nfour");

  // As written by the Windows build: text mode turned every LF into CR LF,
  // so the value's CR LF reached the file as CR CR LF.
  kttest::WriteFileBytes(Path(),
                         "<SxpTestRoot>\r\n\t<SxpTestText>one\r\r\ntwo</SxpTestText>\r\n"
                         "\t<SxpTestNumber>3</SxpTestNumber>\r\n</SxpTestRoot>\r\n");
  Node windows;
  SXP::CParser parser2(&windows);
  ASSERT_EQ(parser2.Parse(Path()), 0);
  // CR CR LF folds into one LF, so "one\r\r\ntwo" reads as "one\ntwo".
  EXPECT_EQ(windows.text, L"one\ntwo");
  EXPECT_EQ(windows.number, 3);
}

TEST_F(SxpTest, CrLfSplitAcrossReadChunksStillFolds) {
  // The parser reads 64 KiB chunks; put a CR at the very end of the first.
  const std::string head = "<SxpTestRoot><SxpTestText>";
  // head and filler make 65535 bytes, so the first CR is byte 65536, the last of the first chunk,
  // and the second CR and the LF start the next.
  std::string filler(64 * 1024 - head.size() - 1, 'x');
  kttest::WriteFileBytes(Path(), head + filler + "\r\r\ny</SxpTestText></SxpTestRoot>");
  Node back;
  SXP::CParser parser(&back);
  ASSERT_EQ(parser.Parse(Path()), 0) << parser.ErrorText();
  // The filler, then the folded line end as one LF, then y: two characters more than the filler.
  EXPECT_EQ(back.text.size(), filler.size() + 2);
  EXPECT_EQ(back.text.substr(back.text.size() - 2), L"\ny");
}

TEST_F(SxpTest, ReportsOpenAndSyntaxErrors) {
  Node node;
  SXP::CParser missing(&node);
  // 1 means the file could not be opened; there is no line to report.
  EXPECT_EQ(missing.Parse(root_.File("none.xml")), 1);
  EXPECT_EQ(missing.ErrorText(), "Can't open file");
  EXPECT_EQ(missing.ErrorLine(), -1);

  kttest::WriteFileBytes(Path(), "<SxpTestRoot>\n\t<SxpTestText>cut");
  SXP::CParser cut(&node);
  const int result = cut.Parse(Path());
  // A truncated document gives a code in this range and the line where it was cut.
  EXPECT_GE(result, 2);
  EXPECT_LE(result, 24);
  EXPECT_NE(cut.ErrorText(), "No error");
  EXPECT_EQ(cut.ErrorLine(), 2);
  EXPECT_GE(cut.ErrorColumn(), 0);

  kttest::WriteFileBytes(Path(), "<a></b>");
  SXP::CParser mismatched(&node);
  EXPECT_EQ(mismatched.Parse(Path()), 8);  // expat's XML_ERROR_TAG_MISMATCH (7) + 1
  EXPECT_EQ(mismatched.ErrorText(), "mismatched tag");
}

TEST_F(SxpTest, ForeignRootRunsToTheEndAndUnknownElementsAreIgnored) {
  kttest::WriteFileBytes(Path(),
                         "<Other><Unknown>1</Unknown><SxpTestText>t</SxpTestText></Other>");
  Node node;
  SXP::CParser parser(&node);
  // A root element of another name is still parsed to the end, and the known SxpTestText inside it
  // reaches the object.
  EXPECT_EQ(parser.Parse(Path()), 0);
  EXPECT_EQ(node.text, L"t");
}

TEST_F(SxpTest, HandlerExceptionLeavesParse) {
  struct Throwing final : Node {
    void BeginElement(SXP::IParser&, SXP::IElement& element) override {
      if (element.IsA(kText)) throw std::runtime_error("boom");
    }
  } node;
  kttest::WriteFileBytes(Path(), "<SxpTestRoot><SxpTestText>t</SxpTestText></SxpTestRoot>");
  SXP::CParser parser(&node);
  // The exception leaves Parse instead of becoming a return code.
  EXPECT_THROW(parser.Parse(Path()), std::runtime_error);
}

TEST(SxpTagTest, InternsOnceAndFindsByName) {
  SXP::Tag again("SxpTestText");
  // A Tag built with an already interned name gets the same slot.
  EXPECT_EQ(again.Slot(), kText.Slot());
  EXPECT_NE(kText.Slot(), kNumber.Slot());
  EXPECT_EQ(SXP::TagTable::Instance().Find("SxpTestText"), kText.Slot());
  EXPECT_EQ(SXP::TagTable::Instance().Find("NeverInterned"), -1);

  SXP::CElement unknown("NeverInterned", {});
  // An element whose name was never interned matches no tag.
  EXPECT_FALSE(unknown.IsA(kText));
  SXP::CElement known("SxpTestText", {{"k", "v"}});
  EXPECT_TRUE(known.IsA(kText));
  EXPECT_TRUE(known.NameIs("SxpTestText"));
  EXPECT_TRUE(known.AttributeIs("k", "v"));
  // A missing attribute reads as empty, so it equals "" and GetAttribute returns an empty string.
  EXPECT_TRUE(known.AttributeIs("missing", ""));
  EXPECT_STREQ(known.GetAttribute("missing"), "");
}

}  // namespace
