// The language: expressions with their values and subtypes, statements and
// control flow, procedures, On Error, and error numbers and positions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/text.h"
#include "tests/support/temp_root.h"
#include "tests/vbscript/engine_helper.h"

namespace {

using vbstest::Narrow;
using vbstest::RunScript;
using vbstest::ScriptCase;
using vbstest::RunForError;

// One row of the Expressions table: the expression text, the CStr text its value must show, and
// the TypeName its value must report. The fields point at wide literals in the table, so they stay
// valid for the whole run.
struct ExpressionCase {
  const wchar_t* expression;
  const wchar_t* text;   // CStr of the value ("Null" for Null)
  const wchar_t* type;   // TypeName of the value
};
// Cases print in their cleaned form: see vbstest::CaseName.
void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << vbstest::Cleaned(c.expression); }

// Parameterised over ExpressionCase. Each test builds its own Engine, so no row sees variables or
// state left behind by another row.
class Expressions : public kttest::RootTest, public ::testing::WithParamInterface<ExpressionCase> {};

// Text and subtype are checked separately, so a row like 32768 fails distinctly when the digits
// are right but the subtype is Integer instead of Long.
TEST_P(Expressions, ValueAndSubtype) {
  const ExpressionCase& c = GetParam();
  vbs::Engine engine;
  // Evaluate runs on an engine with no code added and never started, so each expression sees only
  // built-in names such as Empty, Null, True and Nothing.
  vbs::Value v = engine.Evaluate(c.expression);
  // Both sides are narrowed so gtest prints a mismatch as readable text. The expression is
  // streamed after the assertion so the failure names its row.
  EXPECT_EQ(Narrow(vbstest::Shown(v)), Narrow(c.text)) << Narrow(c.expression);
  EXPECT_EQ(Narrow(vbs::TypeNameOf(v)), Narrow(c.type)) << Narrow(c.expression);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Expressions,
    ::testing::Values(
        // Literals and their subtypes.
        ExpressionCase{L"1", L"1", L"Integer"}, ExpressionCase{L"32768", L"32768", L"Long"},
        ExpressionCase{L"-32768", L"-32768", L"Integer"},
        ExpressionCase{L"3000000000", L"3000000000", L"Double"},
        ExpressionCase{L"1.5", L"1.5", L"Double"}, ExpressionCase{L"&HFF", L"255", L"Integer"},
        ExpressionCase{L"&HFFFF", L"-1", L"Integer"}, ExpressionCase{L"&H10000", L"65536", L"Long"},
        ExpressionCase{L"\"a\"\"b\"", L"a\"b", L"String"},
        ExpressionCase{L"#2026-12-12#", L"12/12/2026", L"Date"},
        ExpressionCase{L"#1/2/2026 3:04:05 PM#", L"1/2/2026 3:04:05 PM", L"Date"},
        ExpressionCase{L"True", L"True", L"Boolean"}, ExpressionCase{L"Empty", L"", L"Empty"},
        ExpressionCase{L"Null", L"Null", L"Null"}, ExpressionCase{L"TypeName(Nothing)", L"Nothing", L"String"},
        // Arithmetic, promotion on overflow, precedence.
        ExpressionCase{L"1 + 2 * 3", L"7", L"Integer"}, ExpressionCase{L"32767 + 1", L"32768", L"Long"},
        ExpressionCase{L"2147483647 + 1", L"2147483648", L"Double"},
        ExpressionCase{L"7 / 2", L"3.5", L"Double"}, ExpressionCase{L"6 / 3", L"2", L"Double"},
        ExpressionCase{L"7 \\ 2", L"3", L"Integer"}, ExpressionCase{L"-7 \\ 2", L"-3", L"Integer"},
        ExpressionCase{L"7 Mod 3", L"1", L"Integer"}, ExpressionCase{L"-7 Mod 3", L"-1", L"Integer"},
        ExpressionCase{L"7.5 Mod 2", L"0", L"Long"}, ExpressionCase{L"2 ^ 10", L"1024", L"Double"},
        ExpressionCase{L"-2 ^ 2", L"-4", L"Double"}, ExpressionCase{L"2 ^ 3 ^ 2", L"64", L"Double"},
        ExpressionCase{L"2 ^ -1", L"0.5", L"Double"}, ExpressionCase{L"0.1 + 0.2", L"0.3", L"Double"},
        ExpressionCase{L"1 / 3", L"0.333333333333333", L"Double"},
        ExpressionCase{L"1E15 * 10", L"1E+16", L"Double"}, ExpressionCase{L"0.00001", L"1E-05", L"Double"},
        ExpressionCase{L"\"1\" + 2", L"3", L"Double"}, ExpressionCase{L"\"1\" + \"2\"", L"12", L"String"},
        ExpressionCase{L"True + True", L"-2", L"Integer"}, ExpressionCase{L"Empty + Empty", L"0", L"Integer"},
        ExpressionCase{L"Null + 1", L"Null", L"Null"}, ExpressionCase{L"-Empty", L"0", L"Integer"},
        ExpressionCase{L"#1/1/2026# + 1", L"1/2/2026", L"Date"},
        ExpressionCase{L"#1/2/2026# - #1/1/2026#", L"1", L"Double"},
        // Concatenation.
        ExpressionCase{L"\"a\" & 1 & True", L"a1True", L"String"},
        ExpressionCase{L"\"a\" & Null", L"a", L"String"}, ExpressionCase{L"Null & Null", L"Null", L"Null"},
        ExpressionCase{L"1 + 2 & 3", L"33", L"String"},
        // Comparison.
        ExpressionCase{L"1 = 1", L"True", L"Boolean"}, ExpressionCase{L"\"a\" < \"b\"", L"True", L"Boolean"},
        ExpressionCase{L"\"a\" = \"A\"", L"False", L"Boolean"}, ExpressionCase{L"1 < 2 = True", L"True", L"Boolean"},
        ExpressionCase{L"Null = Null", L"Null", L"Null"}, ExpressionCase{L"Empty = 0", L"True", L"Boolean"},
        ExpressionCase{L"Empty = \"\"", L"True", L"Boolean"}, ExpressionCase{L"10 = \"10\"", L"True", L"Boolean"},
        ExpressionCase{L"3 > \"20\"", L"False", L"Boolean"},
        ExpressionCase{L"#2/1/2026# > \"1/15/2026\"", L"True", L"Boolean"}, ExpressionCase{L"Nothing Is Nothing", L"True", L"Boolean"},
        // Logic: booleans stay booleans, numbers are bitwise, Null three-valued.
        ExpressionCase{L"True And False", L"False", L"Boolean"}, ExpressionCase{L"Not True", L"False", L"Boolean"},
        ExpressionCase{L"Not 0", L"-1", L"Integer"}, ExpressionCase{L"6 And 3", L"2", L"Integer"},
        ExpressionCase{L"6 Or 3", L"7", L"Integer"}, ExpressionCase{L"6 Xor 3", L"5", L"Integer"},
        ExpressionCase{L"True Eqv False", L"False", L"Boolean"}, ExpressionCase{L"False Imp False", L"True", L"Boolean"},
        ExpressionCase{L"Null And False", L"False", L"Boolean"}, ExpressionCase{L"Null Or True", L"True", L"Boolean"},
        ExpressionCase{L"Null And True", L"Null", L"Null"}, ExpressionCase{L"Not 1 = 2", L"True", L"Boolean"},
        ExpressionCase{L"1 = 1 And 2 = 2 Or False", L"True", L"Boolean"}),
    vbstest::CaseNamer<&ExpressionCase::expression>());

// Runs whole scripts through RunScript and compares the captured output. The expectations show
// each Out call making one entry, with its arguments joined by spaces, and entries joined by |:
// Out UBound(a), a(2) followed by a second Out gives 2 3|3 k.
class Programs : public kttest::RootTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(Programs, Output) {
  const ScriptCase& c = GetParam();
  // The case's name labels a mismatch, because a script's text may span many lines.
  EXPECT_EQ(Narrow(RunScript(c.script)), Narrow(c.output)) << Narrow(c.name);
}

// Notable rows: a For loop leaves its counter one step past the end, so 1 To 3 leaves 4. An
// undeclared name inside a function starts Empty on each call, so F() twice gives 1 1. Inc (x)
// passes a copy, while Call Inc(x) still passes x by reference. Class_Terminate runs as soon as
// the last reference goes, whether through Set to Nothing, a local leaving its Sub, or k = 1
// replacing the object.
INSTANTIATE_TEST_SUITE_P(
    Table, Programs,
    ::testing::Values(
        ScriptCase{L"if blocks", L"x = 5\nIf x > 3 Then\n Out \"big\"\nElseIf x > 1 Then\n Out \"mid\"\nElse\n Out \"small\"\nEnd If", L"big"},
        ScriptCase{L"else with a statement on its line", L"x = 3\nIf x = 1 Then\nOut 1\nElse If x = 3 Then Out 3\nEnd If", L"3"},
        ScriptCase{L"single-line if", L"x = 1 : If x = 2 Then Out \"a\" Else Out \"b\" : Out \"c\"", L"b|c"},
        ScriptCase{L"elseif", L"x = 2\nIf x = 1 Then\nOut 1\nElseIf x = 2 Then\nOut 2\nEnd If", L"2"},
        ScriptCase{L"select", L"For Each v In Array(1, 4, 9, 0)\nSelect Case v\nCase 1, 2: Out \"one\"\nCase 3, 4, 5: Out \"few\"\nCase Is > 5: Out \"big\"\nCase Else: Out \"else\"\nEnd Select\nNext", L"one|few|big|else"},
        ScriptCase{L"for step", L"For i = 10 To 1 Step -3 : Out i : Next", L"10|7|4|1"},
        ScriptCase{L"for fractional", L"For i = 0 To 1 Step 0.5 : Out i : Next", L"0|0.5|1"},
        ScriptCase{L"for leaves counter past end", L"For i = 1 To 3 : Next : Out i", L"4"},
        ScriptCase{L"exit for", L"For i = 1 To 10\nIf i = 3 Then Exit For\nNext\nOut i", L"3"},
        ScriptCase{L"nested exit", L"For i = 1 To 2\nFor j = 1 To 5\nIf j = 2 Then Exit For\nNext\nOut i & j\nNext", L"12|22"},
        ScriptCase{L"do while", L"i = 0\nDo While i < 3\ni = i + 1\nLoop\nOut i", L"3"},
        ScriptCase{L"do until at end", L"i = 5\nDo\ni = i + 1\nLoop Until i > 2\nOut i", L"6"},
        ScriptCase{L"do loop while", L"i = 0\nDo\ni = i + 2\nLoop While i < 5\nOut i", L"6"},
        ScriptCase{L"exit do", L"Do\ni = i + 1\nIf i = 4 Then Exit Do\nLoop\nOut i", L"4"},
        ScriptCase{L"while wend", L"While i < 3 : i = i + 1 : Wend : Out i", L"3"},
        ScriptCase{L"exit do through while", L"Do\nWhile True\nExit Do\nWend\nLoop\nOut \"out\"", L"out"},
        ScriptCase{L"for each array", L"For Each x In Array(\"a\", \"b\") : Out x : Next", L"a|b"},
        ScriptCase{L"byref default", L"Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1 : Inc x : Out x", L"2"},
        ScriptCase{L"byval", L"Sub Inc(ByVal a)\na = a + 1\nEnd Sub\nx = 1 : Inc x : Out x", L"1"},
        ScriptCase{L"parenthesised argument is byval", L"Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1 : Inc (x) : Out x", L"1"},
        ScriptCase{L"call keeps byref", L"Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1 : Call Inc(x) : Out x", L"2"},
        ScriptCase{L"byref expression is a copy", L"Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1 : Inc x + 0 : Out x", L"1"},
        ScriptCase{L"function result and recursion", L"Function F(n)\nIf n <= 1 Then F = 1 Else F = n * F(n - 1)\nEnd Function\nOut F(10)", L"3628800"},
        ScriptCase{L"exit function", L"Function F()\nF = 1\nExit Function\nF = 2\nEnd Function\nOut F()", L"1"},
        ScriptCase{L"locals hide globals", L"x = \"g\"\nSub S()\nDim x\nx = \"l\"\nEnd Sub\nS\nOut x", L"g"},
        ScriptCase{L"undeclared in function is fresh per call", L"Function F()\nc = c + 1\nF = c\nEnd Function\nOut F(), F()", L"1 1"},
        ScriptCase{L"globals seen in sub", L"x = 1\nSub S()\nx = x + 1\nEnd Sub\nS : S\nOut x", L"3"},
        ScriptCase{L"procedures before declaration", L"Out Twice(4)\nFunction Twice(n)\nTwice = n * 2\nEnd Function", L"8"},
        ScriptCase{L"const", L"Const A = 5, B = \"x\"\nOut A & B", L"5x"},
        ScriptCase{L"arrays fixed and dynamic", L"Dim a(2)\na(0) = 1 : a(2) = 3\nOut UBound(a), a(2)\nReDim b(1)\nb(1) = \"k\"\nReDim Preserve b(3)\nOut UBound(b), b(1)", L"2 3|3 k"},
        ScriptCase{L"two dimensions", L"Dim m(1, 2)\nm(1, 2) = 7\nOut UBound(m, 1), UBound(m, 2), m(1, 2)", L"1 2 7"},
        ScriptCase{L"array assignment copies", L"a = Array(1, 2)\nb = a\nb(0) = 9\nOut a(0), b(0)", L"1 9"},
        ScriptCase{L"erase", L"Dim a(1)\na(0) = 5\nErase a\nOut IsEmpty(a(0))\nReDim b(2)\nErase b\nOut IsArray(b)", L"True|True"},
        ScriptCase{L"with", L"Set d = CreateObject(\"Scripting.Dictionary\")\nWith d\n.Add \"a\", 1\n.Add \"b\", 2\nOut .Count\nEnd With", L"2"},
        ScriptCase{L"set and is", L"Set a = CreateObject(\"Scripting.Dictionary\")\nSet b = a\nOut a Is b, a Is Nothing", L"True False"},
        ScriptCase{L"line continuation and comments", L"x = 1 + _\n  2 ' comment\nRem another\nOut x", L"3"},
        ScriptCase{L"colons", L"a = 1: b = 2: Out a + b", L"3"},
        ScriptCase{L"crlf line ends", L"x = 1\r\nOut x\r\n", L"1"},
        ScriptCase{L"case-insensitive names", L"DIM Abc : abc = 3 : OUT ABC", L"3"},
        ScriptCase{L"on error resume next", L"On Error Resume Next\nx = 1 / 0\nOut Err.Number, Err.Description\nErr.Clear\nOut Err.Number", L"11 Division by zero|0"},
        ScriptCase{L"on error goto 0 clears", L"On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nOut Err.Number", L"0"},
        ScriptCase{L"error in callee resumes in caller", L"Sub S()\nx = 1 / 0\nOut \"not reached\"\nEnd Sub\nOn Error Resume Next\nS\nOut \"after\", Err.Number", L"after 11"},
        ScriptCase{L"err.raise", L"On Error Resume Next\nErr.Raise vbObjectError + 1, \"mine\", \"my text\"\nOut Err.Number, Err.Source, Err.Description", L"-2147221503 mine my text"},
        ScriptCase{L"option explicit with dim", L"Option Explicit\nDim x\nx = 2\nOut x", L"2"},
        // The Mid statement: the variable's text keeps its length.
        ScriptCase{L"mid statement with length", L"s = \"abcdef\"\nMid(s, 2, 3) = \"XYZW\"\nOut s", L"aXYZef"},
        ScriptCase{L"mid statement stops at the end", L"s = \"abcdef\"\nMid(s, 5) = \"12345\"\nOut s, Len(s)", L"abcd12 6"},
        ScriptCase{L"mid statement shorter text and length", L"s = \"abcdef\"\nMid(s, 1) = \"Z\"\nMid(s, 3, 1) = \"XYZ\"\nOut s", L"ZbXdef"},
        ScriptCase{L"mid statement makes a text of a number", L"x = 12345\nMid(x, 2, 1) = 9\nOut x, TypeName(x)", L"19345 String"},
        ScriptCase{L"mid statement on elements and byref", L"Sub S(t)\nMid(t, 1, 1) = \"Q\"\nEnd Sub\na = Array(\"abc\")\nMid(a(0), 2) = \"X\"\nS a(0)\nv = \"xyz\" : S v\nOut a(0), v", L"aXc Qyz"},
        ScriptCase{L"mid as the script's own array", L"Dim Mid(2)\nMid(1) = \"v\"\nOut Mid(1)", L"v"},
        // Eval and Execute run in the running procedure's scope, ExecuteGlobal
        // in the script's; GetRef calls a global procedure.
        ScriptCase{L"eval sees locals and compares", L"Function F(n)\nDim k : k = 3\nF = Eval(\"n * k\")\nEnd Function\nOut F(2), Eval(\"1 + 2 = 3\")", L"6 True"},
        ScriptCase{L"execute declares locals afresh per call", L"Sub S()\nDim x : x = 1\nExecute \"x = x + 1\"\nExecute \"Dim t : t = t + x * 10\"\nOut x, Eval(\"t\")\nEnd Sub\nS : S", L"2 20|2 20"},
        ScriptCase{L"execute sets the function result", L"Function F()\nExecute \"F = 7\"\nEnd Function\nOut F()", L"7"},
        ScriptCase{L"executeglobal from a procedure", L"Sub S()\nDim x : x = \"local\"\nExecuteGlobal \"x = \"\"global\"\"\" & vbLf & \"Function Twice(n)\" & vbLf & \"Twice = n * 2\" & vbLf & \"End Function\"\nOut x\nEnd Sub\nS\nOut x, Twice(4)", L"local|global 8"},
        ScriptCase{L"execute at the top level and in loops", L"For i = 1 To 3 : Execute \"v\" & i & \" = i * i\" : Next\nOut v1 + v2 + v3", L"14"},
        ScriptCase{L"execute errors reach the caller", L"On Error Resume Next\nExecute \"a = 1 / 0 : b = 2\"\nOut Err.Number, IsEmpty(b)\nErr.Clear\nExecute \"a = (\"\nOut Err.Number, Err.Source\nErr.Clear\nSub S()\nExecute \"Exit Sub\"\nEnd Sub\nS\nOut Err.Number", L"11 True|1023 VBScript compilation error|1039"},
        ScriptCase{L"getref calls global procedures", L"Function Add(a, b)\nAdd = a + b\nEnd Function\nSub Hello(n)\nOut \"hi \" & n\nEnd Sub\nSet f = GetRef(\"add\")\nOut f(2, 3), TypeName(f), IsObject(f)\nSet h = GetRef(\"Hello\")\nh \"x\"\nCall h(\"y\")", L"5 Object True|hi x|hi y"},
        // Classes.
        ScriptCase{L"class variables procedures and properties", L"Class Counter\nPrivate n\nPublic Name\nPrivate Sub Class_Initialize()\nn = 0 : Name = \"c\"\nEnd Sub\nPublic Sub Add(k)\nn = n + k\nEnd Sub\nPublic Function Total()\nTotal = n\nEnd Function\nPublic Property Get Count()\nCount = n\nEnd Property\nPublic Property Let Count(v)\nn = v\nEnd Property\nEnd Class\nSet c = New Counter\nc.Add 2 : c.Add 3\nOut c.Total(), c.Count, c.Name, TypeName(c), IsObject(c), VarType(c)\nc.Count = 7\nc.Name = \"x\"\nOut c.Total, c.Name", L"5 5 c Counter True 9|7 x"},
        ScriptCase{L"class property set default member and me", L"Class Node\nPublic Value\nPrivate nxt\nPublic Property Set NextNode(o)\nSet nxt = o\nEnd Property\nPublic Property Get NextNode()\nSet NextNode = nxt\nEnd Property\nPublic Default Function Describe()\nDescribe = \"node \" & Value\nEnd Function\nPublic Function Self()\nSet Self = Me\nEnd Function\nEnd Class\nSet a = New Node : a.Value = 1\nSet b = New Node : b.Value = 2\nSet a.NextNode = b\nx = a\nOut a.NextNode.Value, x, a(), a.Self() Is a, a.Self.Value, a Is b", L"2 node 1 node 1 True 1 False"},
        ScriptCase{L"class terminate when the last reference goes", L"Class T\nPublic Tag\nSub Class_Terminate()\nOut \"bye \" & Tag\nEnd Sub\nEnd Class\nSet a = New T : a.Tag = \"a\"\nSet b = a\nSet a = Nothing\nOut \"still\"\nSet b = Nothing\nSub Scope()\nDim t : Set t = New T : t.Tag = \"local\"\nEnd Sub\nScope\nOut \"end\"\nSet k = New T : k.Tag = \"k\"\nk = 1", L"still|bye a|bye local|end|bye k"},
        ScriptCase{L"class arrays fields byref and me calls", L"Class Bag\nPrivate items()\nPrivate count\nSub Class_Initialize()\nReDim items(1) : count = 0\nEnd Sub\nPublic Sub Add(v)\nIf count > UBound(items) Then ReDim Preserve items(count * 2)\nitems(count) = v\ncount = count + 1\nEnd Sub\nPublic Property Get Item(i)\nItem = items(i)\nEnd Property\nPublic Property Let Item(i, v)\nitems(i) = v\nEnd Property\nPublic Property Get Size()\nSize = count\nEnd Property\nPublic Sub Bump()\nInc count\nMe.Add \"me\"\nEnd Sub\nEnd Class\nSub Inc(n)\nn = n + 100\nEnd Sub\nSet b = New Bag\nFor Each w In Array(\"a\", \"b\", \"c\") : b.Add w : Next\nb.Item(1) = \"B\"\nOut b.Size, b.Item(0) & b.Item(1) & b.Item(2)\nb.Bump\nOut b.Size, b.Item(103)", L"3 aBc|104 me"},
        ScriptCase{L"class recursion with eval and with", L"Class M\nPrivate factor\nPrivate Sub Class_Initialize()\nfactor = 2\nEnd Sub\nPublic Function Fact(n)\nIf n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\nPublic Function Scaled(v)\nScaled = Eval(\"v * factor\")\nEnd Function\nPublic Property Get Kind()\nKind = \"m\"\nExit Property\nKind = \"not reached\"\nEnd Property\nEnd Class\nSet m = New M\nWith m\nOut .Fact(5), .Scaled(21), .Kind\nEnd With", L"120 42 m"},
        ScriptCase{L"class members take byref arguments", L"Class A\nSub Twice(n)\nn = n * 2\nEnd Sub\nPublic Property Get List()\nList = Array(1, 2)\nEnd Property\nEnd Class\nSet o = New A\nx = 4 : o.Twice x\ny = 5 : Call o.Twice(y)\nz = 6 : o.Twice (z)\nOut x, y, z, o.List(1)", L"8 10 6 2"},
        ScriptCase{L"a long chain of instances is released without deep recursion", L"Class N\nPublic nxt\nEnd Class\nSet head = Nothing\nFor i = 1 To 300000\nSet n = New N\nSet n.nxt = head\nSet head = n\nNext\nSet n = Nothing\nSet head = Nothing\nOut \"released\"", L"released"},
        ScriptCase{L"a long chain of dictionaries is released without deep recursion", L"Set head = Nothing\nFor i = 1 To 300000\nSet d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"next\", head\nSet head = d\nNext\nSet d = Nothing\nSet head = Nothing\nOut \"released\"", L"released"},
        ScriptCase{L"class from executeglobal and in a dictionary", L"ExecuteGlobal \"Class K\" & vbLf & \"Public V\" & vbLf & \"End Class\"\nSet k = New K\nk.V = 3\nSet d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"k\", k\nd(\"k\").V = d(\"k\").V + 1\nOut k.V, TypeName(d(\"k\"))", L"4 K"}),
    vbstest::CaseNamer<&ScriptCase::name>());

struct ErrorCase {
  const wchar_t* script;
  int number;
  int line;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << vbstest::Cleaned(c.script); }

class RuntimeErrors : public kttest::RootTest, public ::testing::WithParamInterface<ErrorCase> {};

// Besides number and line, every run-time error must carry the runtime source text and a non-empty
// description. The exact wording is checked in ErrorTexts.
TEST_P(RuntimeErrors, NumberTextAndLine) {
  const ErrorCase& c = GetParam();
  // RunForError runs the script and returns the ScriptError the run ended with.
  vbs::ScriptError e = RunForError(c.script);
  EXPECT_EQ(e.number, c.number) << Narrow(c.script);
  EXPECT_EQ(e.line, c.line) << Narrow(c.script);
  EXPECT_EQ(Narrow(e.source), "VBScript runtime error");
  EXPECT_FALSE(e.description.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeErrors,
    ::testing::Values(ErrorCase{L"x = 1\ny = x / 0", 11, 1}, ErrorCase{L"x = \"a\" * 2", 13, 0},
                      ErrorCase{L"Option Explicit\nDim a\na = 1\nb = 2", 500, 3},
                      ErrorCase{L"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Nope", 438, 1},
                      ErrorCase{L"Dim a(2)\na(3) = 1", 9, 1}, ErrorCase{L"x = CInt(40000)", 6, 0},
                      ErrorCase{L"x = Len()", 450, 0}, ErrorCase{L"x = Null + Len(Null)\ny = CStr(Null)", 94, 1},
                      ErrorCase{L"Set x = 5", 424, 0}, ErrorCase{L"x = Nothing\n", 91, 0},
                      ErrorCase{L"Dim a(1)\nReDim a(3)", 10, 1}, ErrorCase{L"x = CreateObject(\"No.Such\")", 429, 0},
                      ErrorCase{L"x = Mid(\"abc\", 0)", 5, 0}, ErrorCase{L"Err.Raise 11", 11, 0},
                      ErrorCase{L"Sub R(n)\nR n + 1\nEnd Sub\nR 1", 28, 1},
                      ErrorCase{L"x = 1\nNoSuchSub 1", 13, 1}, ErrorCase{L"x = Space(2000000000)", 14, 0},
                      ErrorCase{L"x = 1\nx = String(134217729, \"x\")", 14, 1}, ErrorCase{L"Call NoSuchSub()", 13, 0},
                      ErrorCase{L"x = 1\nReDim a(100000000)", 7, 1}, ErrorCase{L"Dim a(10000, 10000)", 7, 0},
                      ErrorCase{L"a = Split(String(70000, \",\"), \",\")\nx = Join(a, String(2000, \"x\"))", 14, 1},
                      ErrorCase{L"s = \"abc\"\nMid(s, 0) = \"x\"", 5, 1}, ErrorCase{L"s = \"abc\"\nMid(s, 4) = \"x\"", 5, 1},
                      ErrorCase{L"s = \"abc\"\nMid(s, 1, -1) = \"x\"", 5, 1}, ErrorCase{L"s = Null\nMid(s, 1) = \"x\"", 94, 1},
                      ErrorCase{L"s = \"abc\"\nMid(s, 1) = Null", 94, 1}, ErrorCase{L"Mid(\"abc\", 1) = \"x\"", 501, 0},
                      ErrorCase{L"s = \"abc\"\nMid(s) = \"x\"", 450, 1},
                      ErrorCase{L"x = 1\nExecute \"y = 1\" & vbLf & \"z = 1 / 0\"", 11, 1},
                      ErrorCase{L"x = 1\nx = Eval(\"Nope.Member\")", 424, 1}, ErrorCase{L"Set f = GetRef(\"NoSuch\")", 5, 0},
                      ErrorCase{L"Sub S(a)\nEnd Sub\nSet f = GetRef(\"S\")\nf 1, 2", 450, 3},
                      ErrorCase{L"Class A\nPrivate s\nEnd Class\nSet o = New A\no.s = 1", 438, 4},
                      ErrorCase{L"Class A\nEnd Class\nSet o = New A\no.Nope", 438, 3},
                      ErrorCase{L"Set o = New Missing", 506, 0},
                      ErrorCase{L"Class A\nEnd Class\nSet o = New A\nx = o", 438, 3},
                      ErrorCase{L"Class A\nSub S(a)\nEnd Sub\nEnd Class\nSet o = New A\no.S", 450, 5},
                      ErrorCase{L"Class A\nPublic Property Get P()\nEnd Property\nEnd Class\nSet o = New A\no.P = 1", 438, 5},
                      ErrorCase{L"Class A\nSub Class_Initialize()\nx = 1 / 0\nEnd Sub\nEnd Class\nSet o = New A", 11, 2}),
    vbstest::CaseNamer<&ErrorCase::script>());

// Pins each description to its number and shows the HRESULT mapping: 11 is 0xB, which lands in the
// low word of 0x800A000B.
TEST(ErrorTexts, DescriptionsAreTheLanguagesOwn) {
  EXPECT_EQ(Narrow(vbs::ErrorDescription(11)), "Division by zero");
  EXPECT_EQ(Narrow(vbs::ErrorDescription(13)), "Type mismatch");
  EXPECT_EQ(Narrow(vbs::ErrorDescription(500)), "Variable is undefined");
  EXPECT_EQ(Narrow(vbs::ErrorDescription(438)), "Object doesn't support this property or method");
  EXPECT_EQ(Narrow(vbs::ErrorDescription(9)), "Subscript out of range");
  EXPECT_EQ(vbs::ErrorToHresult(11), 0x800A000Bu);
}

// A syntax failure: its number plus the zero-based line and column of the reported position. In x
// = 1 2 the stray 2 sits at index 6. The line z = (1 + is nine characters long, so column 9 lies
// just past its end, where the missing operand was expected.
struct CompileCase {
  const wchar_t* script;
  int number;
  int line;
  int column;
};
void PrintTo(const CompileCase& c, std::ostream* os) { *os << vbstest::Cleaned(c.script); }

class CompileErrors : public kttest::RootTest, public ::testing::WithParamInterface<CompileCase> {};

// CheckSyntax must throw for every row; reaching ADD_FAILURE means the text parsed. The source
// must be the compilation text, unlike the runtime rows.
TEST_P(CompileErrors, NumberAndPosition) {
  const CompileCase& c = GetParam();
  try {
    vbs::Engine::CheckSyntax(c.script, false);
    ADD_FAILURE() << "parsed: " << Narrow(c.script);
  } catch (const vbs::ScriptError& e) {
    EXPECT_EQ(e.number, c.number) << Narrow(c.script);
    EXPECT_EQ(e.line, c.line) << Narrow(c.script);
    EXPECT_EQ(e.column, c.column) << Narrow(c.script);
    EXPECT_EQ(Narrow(e.source), "VBScript compilation error");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompileErrors,
    ::testing::Values(CompileCase{L"x = 1\ny = 2\nIf x Then", 1014, 2, 9},
                      CompileCase{L"x = 1\ny = 2\nz = (1 + ", 1023, 2, 9},
                      CompileCase{L"x = \"open", 1033, 0, 4}, CompileCase{L"x = 1 2", 1025, 0, 6},
                      CompileCase{L"For i = 1 To 2\nx = 1", 1020, 1, 5}, CompileCase{L"Next", 1055, 0, 0},
                      CompileCase{L"Exit Do", 1039, 0, 0}, CompileCase{L"x = 1 $", 1032, 0, 6},
                      CompileCase{L"Select Case x\nCase 1 To 5\nEnd Select", 1025, 1, 7},
                      CompileCase{L"Select Case x\nCase 0, 2 To 5: y = 1\nEnd Select", 1025, 1, 10},
                      CompileCase{L"Dim a\nDim a", 1041, 1, 4}, CompileCase{L"Foo(1, 2)", 1044, 0, 9},
                      CompileCase{L"x = 1\nOption Explicit", 1042, 1, 0},
                      CompileCase{L"Sub S()\nx = 1", 1014, 1, 5},
                      CompileCase{L"Property Get X()\nEnd Property", 1048, 0, 0},
                      CompileCase{L"Class A\nPublic Property X()\nEnd Property\nEnd Class", 1049, 1, 16},
                      CompileCase{L"Class A\nSub S()\nEnd Sub\nSub S()\nEnd Sub\nEnd Class", 1041, 3, 4},
                      CompileCase{L"Class A\nPublic Default Function F()\nEnd Function\nPublic Default Sub G()\nEnd Sub\nEnd Class", 1052, 3, 19},
                      CompileCase{L"Class A\nPrivate Default Function F()\nEnd Function\nEnd Class", 1057, 1, 8},
                      CompileCase{L"Class A\nProperty Let P()\nEnd Property\nEnd Class", 1054, 1, 16},
                      CompileCase{L"Class A\nx = 1\nEnd Class", 1024, 1, 0},
                      CompileCase{L"Class A\nEnd Sub", 1047, 1, 4},
                      CompileCase{L"Class A\nDim x", 1014, 1, 5},
                      CompileCase{L"Class A\nEnd Class\nClass A\nEnd Class", 1041, 2, 6},
                      CompileCase{L"Class A\nFunction F()\nExit Sub\nEnd Function\nEnd Class", 1039, 2, 0}),
    vbstest::CaseNamer<&CompileCase::script>());

class Engine : public kttest::RootTest {};

// A syntax check neither binds names nor runs code. So Option Explicit with undeclared names still
// passes, and AddCode stores Err.Raise 5 without raising it.
TEST_F(Engine, ParseOnlyRunsNothingAndResolvesNothing) {
  // Undeclared names under Option Explicit are a run-time matter: a syntax
  // check passes.
  EXPECT_NO_THROW(vbs::Engine::CheckSyntax(L"Option Explicit\nUnknownThing 1, 2\nx = y", false));
  vbs::Engine engine;
  engine.AddCode(L"Err.Raise 5");  // parsed, not run
  // started() stays false until Start is called, which is why the stored Err.Raise never fires
  // here.
  EXPECT_FALSE(engine.started());
}

// With x declared but still Empty, x = 1 passed to Evaluate is a comparison, not an assignment,
// and Empty = 1 is False.
TEST_F(Engine, ExpressionEqualsCompares) {
  vbs::Engine engine;
  engine.AddCode(L"Dim x");
  vbs::Value v = engine.Evaluate(L"x = 1");
  EXPECT_EQ(v.type(), vbs::Type::kBoolean);
  EXPECT_FALSE(v.bool_value());
}

// Code added before Start defines Half. After Start, a separate Evaluate text can call it, and 5 /
// 2 yields the Double 2.5.
TEST_F(Engine, LaterTextsSeeEarlierProcedures) {
  vbs::Engine engine;
  engine.AddCode(L"Function Half(n)\nHalf = n / 2\nEnd Function");
  engine.Start();
  EXPECT_EQ(engine.Evaluate(L"Half(5)").ToString(), L"2.5");
}

// AddCode is all or nothing: the text fails at x = ( after S has already been parsed, yet S must
// not stay registered.
TEST_F(Engine, ABadTextLeavesNothingBehind) {
  vbs::Engine engine;
  EXPECT_THROW(engine.AddCode(L"Sub S()\nEnd Sub\nx = ("), vbs::ScriptError);
  // S was not kept: declaring it again is no redefinition.
  EXPECT_NO_THROW(engine.AddCode(L"Sub S()\nEnd Sub"));
}

// Class_Terminate for an instance still held by a global runs only when the engine is destroyed,
// not when Start returns.
TEST_F(Engine, InstancesHeldToTheEndSeeClassTerminate) {
  // The Output is shared with the resolver, so its lines outlive the engine's scope and can be
  // read after the engine is destroyed.
  auto out = std::make_shared<vbstest::Output>();
  {
    vbs::Engine engine;
    // Every named item resolves to the same Output, whatever name is asked for.
    engine.SetItemResolver([out](const std::wstring&) { return out; });
    engine.AddNamedItem(L"Out", true);
    engine.AddCode(L"Class T\nSub Class_Terminate()\nOut \"bye\"\nEnd Sub\nEnd Class\nSet kept = New T");
    engine.Start();
    // kept still holds the T after Start, so nothing has been printed yet.
    EXPECT_TRUE(out->lines.empty());
  }
  // Leaving the block destroyed the engine, which released kept and ran Class_Terminate exactly
  // once.
  ASSERT_EQ(out->lines.size(), 1u);
  EXPECT_EQ(Narrow(out->lines[0]), "bye");
}

}  // namespace

namespace {

// Texts that would nest deeper than the engine walks safely fail to compile
// instead of exhausting the stack.
TEST_F(Engine, DeepNestingFailsToCompile) {
  // Five texts each nest 5000 deep: parentheses, a chain of +, a member chain, unclosed If blocks
  // and repeated Not. Each must be rejected with 28, the same number that run-away recursion
  // raises at run time.
  const std::wstring parens = L"x = " + std::wstring(5000, L'(') + L"1" + std::wstring(5000, L')');
  std::wstring chain = L"x = 1";
  for (int i = 0; i < 5000; ++i) chain += L" + 1";
  std::wstring members = L"x = a";
  for (int i = 0; i < 5000; ++i) members += L".b";
  std::wstring blocks;
  for (int i = 0; i < 5000; ++i) blocks += L"If x Then\n";
  // The Nots are built by a lambda called on the spot, so the string can be const like parens.
  const std::wstring nots = L"x = " + [] { std::wstring s; for (int i = 0; i < 5000; ++i) s += L"Not "; return s; }() + L"1";
  // Each text is checked on its own. A text that parses is recorded as a failure, and the loop
  // still goes on to the next text.
  for (const std::wstring& text : {parens, chain, members, blocks, nots}) {
    try {
      vbs::Engine::CheckSyntax(text, false);
      ADD_FAILURE() << "parsed";
    } catch (const vbs::ScriptError& e) {
      EXPECT_EQ(e.number, 28);
    }
  }
  // Ordinary depths are fine.
  std::wstring fine = L"x = 1";
  // 500 additions stay within the limit and run: 1 plus 500 ones is 501.
  for (int i = 0; i < 500; ++i) fine += L" + 1";
  EXPECT_EQ(Narrow(RunScript(fine + L"\nOut x")), "501");
}

}  // namespace

namespace {

// A global-members item whose Started method tells the test that the script
// runs; its loop starts right after.
class StartSignal final : public vbs::Object {
 public:
  std::wstring TypeName() const override { return L"StartSignal"; }
  // Only Started is known, with id 1; any other name answers -1.
  int GetId(const std::wstring& name) override { return vbs::NameEquals(name, L"Started") ? 1 : -1; }
  // Invoke ignores the id, kind and arguments, since Started is the only member. It only flags
  // that the script has begun.
  vbs::Value Invoke(int, vbs::InvokeKind, std::vector<vbs::Value>&) override {
    started = true;
    return vbs::Value();
  }
  // Atomic because the runner thread sets it while the test thread spins reading it.
  std::atomic<bool> started{false};
};

// Every kind of endless loop ends with "User interrupt occurred" once another
// thread interrupts the engine, also where On Error Resume Next would
// swallow an ordinary error and where the loop's body is empty.
TEST_F(Engine, InterruptEndsEndlessLoops) {
  // Each script calls Started just before its loop, so the interrupt arrives while the loop runs.
  // Step 0 never moves the counter. Under On Error Resume Next, 1 / 0 keeps raising and being
  // skipped. One script loops inside a Sub that has its own On Error Resume Next, then loops again
  // at the top level.
  const wchar_t* const scripts[] = {
      L"Started\nDo : Loop",
      L"Started\nWhile True : Wend",
      L"Started\nDo While 1 < 2\nx = x + 1\nLoop",
      L"Started\nFor i = 1 To 2 Step 0 : Next",
      L"Started\nFor i = 1.5 To 2 Step 0 : Next",
      L"Started\nOn Error Resume Next\nDo\nx = 1 / 0\nLoop",
      L"Sub S()\nOn Error Resume Next\nDo : Loop\nEnd Sub\nOn Error Resume Next\nStarted\nS\nDo : Loop",
      L"Started\nFor Each v In Array(1, 2)\nDo : Loop\nNext",
  };
  for (const wchar_t* script : scripts) {
    SCOPED_TRACE(Narrow(script));
    // A fresh engine and signal for each script, so an interrupt request from an earlier script
    // cannot carry over.
    vbs::Engine engine;
    auto signal = std::make_shared<StartSignal>();
    // Every item name resolves to the signal. Since the item is added as global members, a bare
    // Started in the script reaches its Invoke.
    engine.SetItemResolver([signal](const std::wstring&) { return signal; });
    engine.AddNamedItem(L"Signal", true);
    engine.AddCode(script);
    // Written by the runner thread and read only after join, which orders the write before the
    // read.
    std::int32_t number = 0;
    // Start runs on its own thread because it returns only once interrupted.
    std::thread runner([&] {
      try {
        engine.Start();
      } catch (const vbs::ScriptError& e) {
        number = e.number;
      }
    });
    while (!signal->started) std::this_thread::yield();
    engine.Interrupt();
    runner.join();
    // 18 is the number carried by the User interrupt occurred error checked below.
    EXPECT_EQ(number, 18);
  }
  // The request stays: a later text ends the same way.
  vbs::Engine engine;
  engine.Interrupt();
  try {
    engine.AddCode(L"x = 1");
    // Either call may throw; reaching ADD_FAILURE means the text ran to its end despite the
    // pending request.
    engine.Start();
    ADD_FAILURE() << "ran";
  } catch (const vbs::ScriptError& e) {
    EXPECT_EQ(e.number, 18);
    EXPECT_EQ(Narrow(e.description), "User interrupt occurred");
  }
}

}  // namespace
