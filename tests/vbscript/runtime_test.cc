// Built-in functions, dates, RegExp and the scripting runtime objects.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/temp_root.h"
#include "tests/vbscript/engine_helper.h"

namespace {

using vbstest::Narrow;
using vbstest::RunScript;
using vbstest::ScriptCase;

struct BuiltinCase {
  const wchar_t* expression;
  const wchar_t* text;
};
// Cases print in their cleaned form: see vbstest::CaseName.
void PrintTo(const BuiltinCase& c, std::ostream* os) { *os << vbstest::Cleaned(c.expression); }

class Builtins : public kttest::RootTest, public ::testing::WithParamInterface<BuiltinCase> {};

TEST_P(Builtins, Value) {
  const BuiltinCase& c = GetParam();
  vbs::Engine engine;
  vbs::Value v = engine.Evaluate(c.expression);
  EXPECT_EQ(Narrow(vbstest::Shown(v)), Narrow(c.text)) << Narrow(c.expression);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, Builtins,
    ::testing::Values(
        BuiltinCase{L"Len(\"abcd\")", L"4"}, BuiltinCase{L"Len(Null)", L"Null"}, BuiltinCase{L"Len(12.5)", L"4"},
        BuiltinCase{L"Left(\"hello\", 2)", L"he"}, BuiltinCase{L"Left(\"hi\", 5)", L"hi"},
        BuiltinCase{L"Right(\"hello\", 3)", L"llo"}, BuiltinCase{L"Mid(\"hello\", 2, 3)", L"ell"},
        BuiltinCase{L"Mid(\"hello\", 4)", L"lo"}, BuiltinCase{L"Mid(\"hello\", 9)", L""},
        BuiltinCase{L"InStr(\"hello\", \"l\")", L"3"}, BuiltinCase{L"InStr(4, \"hello\", \"l\")", L"4"},
        BuiltinCase{L"InStr(1, \"HELLO\", \"l\", 1)", L"3"}, BuiltinCase{L"InStr(\"hello\", \"z\")", L"0"},
        BuiltinCase{L"InStrRev(\"hello\", \"l\")", L"4"}, BuiltinCase{L"InStrRev(\"hello\", \"l\", 3)", L"3"},
        BuiltinCase{L"Replace(\"aXbXc\", \"X\", \"-\")", L"a-b-c"},
        BuiltinCase{L"Replace(\"aXbxc\", \"x\", \"-\", 1, -1, 1)", L"a-b-c"},
        BuiltinCase{L"Replace(\"abcabc\", \"b\", \"\", 3)", L"cac"},
        BuiltinCase{L"Replace(\"aaa\", \"a\", \"b\", 1, 2)", L"bba"},
        BuiltinCase{L"UCase(\"abc\") & LCase(\"DEF\")", L"ABCdef"},
        BuiltinCase{L"\"[\" & Trim(\"  x  \") & LTrim(\" y \") & RTrim(\" z \") & \"]\"", L"[xy  z]"},
        BuiltinCase{L"Space(2) & \"|\"", L"  |"}, BuiltinCase{L"String(3, \"ab\")", L"aaa"},
        BuiltinCase{L"String(2, 65)", L"AA"}, BuiltinCase{L"StrComp(\"a\", \"B\")", L"1"},
        BuiltinCase{L"StrComp(\"a\", \"A\", vbTextCompare)", L"0"}, BuiltinCase{L"StrReverse(\"abc\")", L"cba"},
        BuiltinCase{L"Chr(65) & ChrW(8364)", L"A\u20ac"}, BuiltinCase{L"Asc(\"a\")", L"97"},
        BuiltinCase{L"AscW(ChrW(8364))", L"8364"},
        BuiltinCase{L"Join(Split(\"a,b,,c\", \",\"), \"|\")", L"a|b||c"},
        BuiltinCase{L"UBound(Split(\"\"))", L"-1"}, BuiltinCase{L"UBound(Split(\"a b c\", \" \", 2))", L"1"},
        BuiltinCase{L"Split(\"a b c\", \" \", 2)(1)", L"b c"},
        BuiltinCase{L"Join(Filter(Array(\"abc\", \"xyz\", \"abd\"), \"ab\"), \",\")", L"abc,abd"},
        BuiltinCase{L"Join(Filter(Array(\"abc\", \"xyz\"), \"ab\", False), \",\")", L"xyz"},
        BuiltinCase{L"Len(vbCrLf) & Asc(vbTab)", L"29"}),
    vbstest::CaseNamer<&BuiltinCase::expression>());

INSTANTIATE_TEST_SUITE_P(
    ConversionsAndMaths, Builtins,
    ::testing::Values(
        BuiltinCase{L"CStr(1.5)", L"1.5"}, BuiltinCase{L"TypeName(CInt(\"12\"))", L"Integer"},
        BuiltinCase{L"CInt(2.5) & CInt(3.5) & CInt(-2.5)", L"24-2"}, BuiltinCase{L"CLng(\"1e3\")", L"1000"},
        BuiltinCase{L"TypeName(CDbl(1))", L"Double"}, BuiltinCase{L"TypeName(CSng(1.5))", L"Single"},
        BuiltinCase{L"CBool(\"True\") & CBool(0) & CBool(\"-1\")", L"TrueFalseTrue"},
        BuiltinCase{L"TypeName(CByte(255))", L"Byte"}, BuiltinCase{L"CDate(\"2026-01-02 03:04:05\")", L"1/2/2026 3:04:05 AM"},
        BuiltinCase{L"Hex(255) & \" \" & Hex(-1) & \" \" & Hex(65536)", L"FF FFFF 10000"},
        BuiltinCase{L"Oct(8)", L"10"}, BuiltinCase{L"Int(-2.5) & Fix(-2.5) & Int(2.7)", L"-3-22"},
        BuiltinCase{L"Round(2.5) & Round(3.5) & Round(-2.5)", L"24-2"}, BuiltinCase{L"Round(2.675, 2)", L"2.68"},
        BuiltinCase{L"Round(1.23456, 3)", L"1.235"},
        BuiltinCase{L"Round(1.5, 400) & \" \" & Round(1E308, 2)", L"1.5 1E+308"}, BuiltinCase{L"Abs(-3) & Abs(2.5)", L"32.5"},
        BuiltinCase{L"Sgn(-5) & Sgn(0) & Sgn(7)", L"-101"}, BuiltinCase{L"Sqr(16)", L"4"},
        BuiltinCase{L"Round(Exp(1), 5)", L"2.71828"}, BuiltinCase{L"Round(Log(100) / Log(10), 10)", L"2"},
        BuiltinCase{L"Round(Sin(0) + Cos(0) + Tan(0) + Atn(1) * 4, 5)", L"4.14159"},
        BuiltinCase{L"Rnd() >= 0 And Rnd() < 1", L"True"}, BuiltinCase{L"Rnd(-1) = Rnd(-1)", L"True"},
        BuiltinCase{L"FormatNumber(1234567.891)", L"1,234,567.89"}, BuiltinCase{L"FormatNumber(0.5, 0)", L"0"},
        BuiltinCase{L"FormatNumber(-1234.5, 1, True, True)", L"(1,234.5)"},
        BuiltinCase{L"FormatNumber(0.25, 2, False)", L".25"}, BuiltinCase{L"FormatNumber(1234, 0, , , False)", L"1234"}),
    vbstest::CaseNamer<&BuiltinCase::expression>());

INSTANTIATE_TEST_SUITE_P(
    Tests, Builtins,
    ::testing::Values(
        BuiltinCase{L"IsNumeric(\"12.5\") & IsNumeric(\" 1 \") & IsNumeric(\"abc\") & IsNumeric(Empty)", L"TrueTrueFalseTrue"},
        BuiltinCase{L"IsNumeric(Null) & IsNumeric(\"&HFF\")", L"FalseTrue"},
        BuiltinCase{L"IsEmpty(Empty) & IsEmpty(\"\") & IsNull(Null)", L"TrueFalseTrue"},
        BuiltinCase{L"IsArray(Array()) & IsArray(1) & IsObject(Nothing)", L"TrueFalseTrue"},
        BuiltinCase{L"IsDate(\"12/12/2026\") & IsDate(\"2/30/2026\") & IsDate(#1/1/2000#) & IsDate(5)", L"TrueFalseTrueFalse"},
        BuiltinCase{L"TypeName(Array())", L"Variant()"},
        BuiltinCase{L"VarType(1) & \" \" & VarType(\"\") & \" \" & VarType(Array()) & \" \" & VarType(Now)", L"2 8 8204 7"},
        BuiltinCase{L"UBound(Array(1, 2, 3)) & LBound(Array(1))", L"20"}, BuiltinCase{L"UBound(Array())", L"-1"}),
    vbstest::CaseNamer<&BuiltinCase::expression>());

INSTANTIATE_TEST_SUITE_P(
    Dates, Builtins,
    ::testing::Values(
        BuiltinCase{L"DateSerial(2026, 12, 12)", L"12/12/2026"}, BuiltinCase{L"DateSerial(2026, 13, 1)", L"1/1/2027"},
        BuiltinCase{L"DateSerial(2026, 3, 0)", L"2/28/2026"}, BuiltinCase{L"TimeSerial(14, 5, 6)", L"2:05:06 PM"},
        BuiltinCase{L"TimeSerial(0, 0, 0)", L"12:00:00 AM"},
        BuiltinCase{L"Year(#12/12/2026#) & \"-\" & Month(#12/12/2026#) & \"-\" & Day(#12/12/2026#)", L"2026-12-12"},
        BuiltinCase{L"Hour(#1:02:03 PM#) & Minute(#1:02:03 PM#) & Second(#1:02:03 PM#)", L"1323"},
        BuiltinCase{L"Weekday(#12/12/2026#)", L"7"}, BuiltinCase{L"Weekday(#12/12/2026#, vbMonday)", L"6"},
        BuiltinCase{L"DateAdd(\"m\", 1, #1/31/2026#)", L"2/28/2026"}, BuiltinCase{L"DateAdd(\"yyyy\", 1, #2/29/2024#)", L"2/28/2025"},
        BuiltinCase{L"DateAdd(\"d\", -1, #1/1/2026#)", L"12/31/2025"}, BuiltinCase{L"DateAdd(\"h\", 25, #1/1/2026#)", L"1/2/2026 1:00:00 AM"},
        BuiltinCase{L"DateAdd(\"n\", -1, #1/1/2026#)", L"12/31/2025 11:59:00 PM"}, BuiltinCase{L"DateAdd(\"ww\", 2, #1/1/2026#)", L"1/15/2026"},
        BuiltinCase{L"DateDiff(\"d\", #1/1/2026#, #12/25/2026#)", L"358"}, BuiltinCase{L"DateDiff(\"m\", #1/31/2026#, #2/1/2026#)", L"1"},
        BuiltinCase{L"DateDiff(\"yyyy\", #12/31/2025#, #1/1/2026#)", L"1"}, BuiltinCase{L"DateDiff(\"h\", #1/1/2026#, #1/2/2026 6:00#)", L"30"},
        BuiltinCase{L"DateDiff(\"s\", #1:00:00 AM#, #1:01:30 AM#)", L"90"}, BuiltinCase{L"DateDiff(\"d\", #1/5/2026#, #1/1/2026#)", L"-4"},
        BuiltinCase{L"DatePart(\"q\", #8/1/2026#) & DatePart(\"y\", #2/1/2026#) & DatePart(\"ww\", #1/4/2026#)", L"3322"},
        BuiltinCase{L"DateValue(\"12/12/2026 3:00 PM\")", L"12/12/2026"}, BuiltinCase{L"TimeValue(\"12/12/2026 3:00 PM\")", L"3:00:00 PM"},
        BuiltinCase{L"FormatDateTime(#12/12/2026 14:05:06#, vbLongDate)", L"Saturday, December 12, 2026"},
        BuiltinCase{L"FormatDateTime(#12/12/2026 14:05:06#, vbShortDate)", L"12/12/2026"},
        BuiltinCase{L"FormatDateTime(#12/12/2026 14:05:06#, vbLongTime)", L"2:05:06 PM"},
        BuiltinCase{L"FormatDateTime(#12/12/2026 14:05:06#, vbShortTime)", L"14:05"},
        BuiltinCase{L"MonthName(2) & MonthName(12, True)", L"FebruaryDec"},
        BuiltinCase{L"WeekdayName(1) & WeekdayName(2, True)", L"SundayMon"},
        BuiltinCase{L"Abs(DateDiff(\"s\", Now, Date + Time)) <= 1", L"True"}, BuiltinCase{L"Int(Date) = Date", L"True"},
        BuiltinCase{L"CDate(\"December 12, 2026\")", L"12/12/2026"}, BuiltinCase{L"CDate(\"12 Dec 2026\")", L"12/12/2026"},
        BuiltinCase{L"CDbl(#12/30/1899#) & \" \" & CDbl(#1/1/1900 6:00 AM#)", L"0 2.25"}),
    vbstest::CaseNamer<&BuiltinCase::expression>());

class RuntimeObjects : public kttest::RootTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(RuntimeObjects, Output) {
  const ScriptCase& c = GetParam();
  EXPECT_EQ(Narrow(RunScript(c.script)), Narrow(c.output)) << Narrow(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeObjects,
    ::testing::Values(
        ScriptCase{L"regexp test and flags", L"Set re = New RegExp\nre.Pattern = \"^h.llo$\"\nOut re.Test(\"hello\"), re.Test(\"HELLO\")\nre.IgnoreCase = True\nOut re.Test(\"HELLO\")", L"True False|True"},
        ScriptCase{L"regexp execute with submatches", L"Set re = New RegExp\nre.Pattern = \"(\\d+)-(\\d+)\"\nre.Global = True\nSet ms = re.Execute(\"10-20 and 30-40\")\nOut ms.Count\nFor Each m In ms\nOut m.Value, m.FirstIndex, m.Length, m.SubMatches(0), m.SubMatches.Item(1)\nNext\nOut ms(1)", L"2|10-20 0 5 10 20|30-40 10 5 30 40|30-40"},
        ScriptCase{L"regexp not global finds one", L"Set re = New RegExp\nre.Pattern = \"a\"\nOut re.Execute(\"aaa\").Count, re.Replace(\"aaa\", \"b\")\nre.Global = True\nOut re.Replace(\"aaa\", \"b\")", L"1 baa|bbb"},
        ScriptCase{L"regexp replace groups", L"Set re = New RegExp\nre.Pattern = \"(\\w+)@(\\w+)\"\nOut re.Replace(\"me@host\", \"$2 at $1\")", L"host at me"},
        ScriptCase{L"regexp empty matches and replacement references", L"Set re = New RegExp\nre.Global = True\nre.Pattern = \"a*\"\nOut re.Replace(\"baaa\", \"<$&>\")\nre.Pattern = \"(\\w+)@(\\w+)\"\nOut re.Replace(\"me@host, x\", \"$2.$1 [$`] [$'] $$ $3 $0\")", L"<>b<aaa><>|host.me [] [, x] $ $3 $0, x"},
        ScriptCase{L"regexp lines and escapes", L"Set re = New RegExp\nre.Global = True\nre.Pattern = \"a$\"\nOut re.Test(\"a\" & vbLf)\nre.Multiline = True\nre.Pattern = \"^b$\"\nOut re.Execute(\"a\" & vbCrLf & \"b\" & vbCr & \"b\").Count\nre.Pattern = \"\\u0041(x)?\\1B\"\nOut re.Test(\"AB\")", L"False|2|True"},
        // Deep backtracking over a long text is no stack overflow, and a
        // runaway pattern gives up with an error instead of running on.
        ScriptCase{L"regexp over a long text", L"Set re = New RegExp\nre.Pattern = \"(a|b)*\"\ns = String(200000, \"a\")\nOut re.Execute(s)(0).Length, Len(re.Replace(s, \"x\"))", L"200000 1"},
        ScriptCase{L"regexp runaway backtracking", L"On Error Resume Next\nSet re = New RegExp\nre.Pattern = \"^(\\w+\\s?)*$\"\nx = re.Test(String(40, \"a\") & \"!\")\nOut Err.Number", L"5017"},
        ScriptCase{L"regexp bad pattern", L"On Error Resume Next\nSet re = New RegExp\nre.Pattern = \"(\"\nx = re.Test(\"a\")\nOut Err.Number", L"5017"},
        ScriptCase{L"dictionary", L"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"b\", 2\nd.Add \"a\", 1\nd(\"c\") = 3\nOut d.Count, d.Exists(\"a\"), d.Exists(\"z\"), d(\"b\")\nOut Join(d.Keys, \",\"), Join(d.Items, \",\")\nd.Remove \"b\"\nOut Join(d.Keys, \",\")\nFor Each k In d : Out k : Next", L"3 True False 2|b,a,c 2,1,3|a,c|a|c"},
        ScriptCase{L"dictionary keys by subtype and mode", L"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add 1, \"n\"\nd.Add \"1\", \"s\"\nOut d(1), d(\"1\"), d.Count\nSet t = CreateObject(\"Scripting.Dictionary\")\nt.CompareMode = vbTextCompare\nt.Add \"Key\", 1\nOut t.Exists(\"KEY\")", L"n s 2|True"},
        ScriptCase{L"dictionary errors", L"On Error Resume Next\nSet d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"a\", 2\nOut Err.Number\nErr.Clear\nd.Remove \"zz\"\nOut Err.Number", L"457|32811"},
        ScriptCase{L"dictionary missing item reads empty and adds", L"Set d = CreateObject(\"Scripting.Dictionary\")\nOut IsEmpty(d(\"x\")), d.Count", L"True 1"},
        ScriptCase{L"typename of objects", L"Out TypeName(New RegExp), TypeName(CreateObject(\"Scripting.Dictionary\")), TypeName(Err)", L"IRegExp2 Dictionary ErrObject"}),
    vbstest::CaseNamer<&ScriptCase::name>());

class FileSystemObject : public kttest::RootTest {};

TEST_F(FileSystemObject, FilesFoldersAndTextStreams) {
  kttest::TempRoot& root = root_;
  const std::wstring dir = platform::FromUtf8(root.Path());
  const std::wstring script =
      L"Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
      L"base = \"" + dir + L"\"\n"
      L"folder = fso.BuildPath(base, \"work\")\n"
      L"fso.CreateFolder folder\n"
      L"Out fso.FolderExists(folder), fso.FileExists(folder)\n"
      L"Set t = fso.CreateTextFile(folder & \"/a.txt\", True)\n"
      L"t.WriteLine \"first \u00e9\"\n"
      L"t.Write \"second\"\n"
      L"t.Close\n"
      L"Set t = fso.OpenTextFile(folder & \"/a.txt\", 8)\n"
      L"t.WriteLine \"\"\n"
      L"t.WriteLine \"third\"\n"
      L"t.Close\n"
      L"Set t = fso.OpenTextFile(folder & \"/a.txt\")\n"
      L"Do Until t.AtEndOfStream\n"
      L"Out t.ReadLine\n"
      L"Loop\n"
      L"t.Close\n"
      L"fso.CopyFile folder & \"/a.txt\", folder & \"/b.txt\"\n"
      L"fso.MoveFile folder & \"/b.txt\", folder & \"/c.txt\"\n"
      L"Out fso.FileExists(folder & \"/b.txt\"), fso.FileExists(folder & \"/c.txt\")\n"
      L"Out fso.OpenTextFile(folder & \"/c.txt\", 1).ReadAll = fso.OpenTextFile(folder & \"/a.txt\").ReadAll\n"
      L"fso.DeleteFile folder & \"/c.txt\"\n"
      L"Out fso.FileExists(folder & \"/c.txt\")\n"
      L"Out fso.GetFileName(\"/x/y/name.tar.gz\"), fso.GetBaseName(\"/x/y/name.tar.gz\"), fso.GetExtensionName(\"/x/y/name.tar.gz\"), fso.GetParentFolderName(\"/x/y/name.tar.gz\")\n"
      L"On Error Resume Next\n"
      L"fso.CreateFolder folder\n"
      L"Out Err.Number\n"
      L"Err.Clear\n"
      L"fso.OpenTextFile folder & \"/none.txt\"\n"
      L"Out Err.Number\n"
      L"Err.Clear\n"
      L"fso.DeleteFolder folder\n"
      L"Out Err.Number, fso.FolderExists(folder)\n";
  EXPECT_EQ(Narrow(RunScript(script)),
            Narrow(L"True False|first \u00e9|second|third|False True|True|False|name.tar.gz name.tar gz /x/y|58|53|0 False"));
  EXPECT_EQ(kttest::ReadFileBytes(root.Path() + "/missing"), "");
}

}  // namespace

namespace {

TEST_F(FileSystemObject, ReadingByLinesCharactersAndUnicode) {
  kttest::TempRoot& root = root_;
  kttest::WriteFileBytes(root.File("crlf.txt"), "\xEF\xBB\xBFone\r\ntwo\r\nthree");
  const std::wstring dir = platform::FromUtf8(root.Path());
  const std::wstring script =
      L"Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
      L"Set t = fso.OpenTextFile(\"" + dir + L"/crlf.txt\")\n"
      L"Out t.Read(2), t.ReadLine, t.Line\n"
      L"t.SkipLine\n"
      L"Out t.Read(100), t.AtEndOfStream\n"
      L"Set u = fso.CreateTextFile(\"" + dir + L"/u.txt\", True, True)\n"
      L"u.WriteLine \"\u20ac uni\"\n"
      L"u.Close\n"
      L"Set u = fso.OpenTextFile(\"" + dir + L"/u.txt\", 1, False, -1)\n"
      L"Out u.ReadLine, u.AtEndOfStream\n"
      L"On Error Resume Next\n"
      L"u.ReadLine\n"
      L"Out Err.Number\n";
  EXPECT_EQ(Narrow(RunScript(script)), Narrow(L"on e 2|three True|\u20ac uni True|62"));
  EXPECT_EQ(kttest::ReadFileBytes(root.File("u.txt")), std::string("\xFF\xFE\xAC\x20 \0u\0n\0i\0\n\0", 14));
}

}  // namespace
