/*
 * Exercises the job COM object after it is registered and created in a fresh root: the defaults of
 * a new object, what its puts store, how text puts copy, which interfaces it answers, its hidden
 * reprint counter, lookup and calls by name, the logger hook, aggregation, the module's exported
 * entry points and registration. Each JobTest registers the server and creates one object in SetUp
 * before the test body runs. The tables kLongs, kBools and kTexts pair each property name with its
 * dispid and its getter and setter as member-function pointers. This lets one loop check every
 * property the same way, both through the vtable and by name.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ktjob/ijob.h"
#include "ktjob/ijoborigin.h"
#include "ktjob/ilog.h"
#include "platform/com/activation.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/support/temp_root.h"

namespace {

using namespace platform::com;
using platform::registry::Hive;
using platform::registry::Key;

// Stands in for the job's logger. Error adds the "[Error]" prefix, and Write records each line.
// Write also counts how many calls asked for a box or passed an owner window, and it throws when
// throws is set.
class RecordingLog final : public ILog {
 public:
  void Error(const std::wstring& text, const bool&, const WindowHandle&) override {
    lines.push_back(L"[Error]" + text);
  }
  void Write(const std::wstring& text, const bool& show_box, const WindowHandle& owner) override {
    // Throws an int rather than a std::exception. LogMessage must still return S_OK for the check
    // in LogMessageGoesToTheLoggerWhenOneIsSet to pass.
    if (throws) throw 1;
    lines.push_back(text);
    // These counters let the logger test confirm that LogMessage writes with show_box false and a
    // null owner, because both stay at 0.
    boxes += show_box ? 1 : 0;
    owners += owner ? 1 : 0;
  }
  void WriteRaw(const char*, int) override {}

  std::vector<std::wstring> lines;
  int boxes = 0;
  int owners = 0;
  bool throws = false;
};

// A fresh root with the server registered and one new job object.
class JobTest : public kttest::RootTest {
 protected:
  // RegisterServer must run before CreateObject, because the ProgID resolves only while the class
  // keys exist. After UnregisterServer the same call gives REGDB_E_CLASSNOTREG. ASSERT in SetUp
  // stops the test before its body runs.
  void SetUp() override {
    ASSERT_EQ(RegisterServer(JobServerPath()), S_OK);
    ASSERT_EQ(CreateObject(kJobProgId, IID_Ijob, job_.PutVoid()), S_OK);
  }

  // Calls a BSTR getter through a member pointer and expects S_OK and a non-null result, then
  // returns the text as a wstring. Used where empty and null must be told apart.
  std::wstring Text(HRESULT (Ijob::*get)(BSTR*)) {
    Bstr value;
    EXPECT_EQ((job_.Get()->*get)(value.Put()), S_OK);
    EXPECT_FALSE(value.IsNull());
    return value.Str();
  }

  // Reads a property through IDispatch by name and adds the name to the message on failure.
  Variant Get(const wchar_t* name) {
    Variant value;
    EXPECT_EQ(GetProperty(job_.Get(), name, &value), S_OK) << name;
    return value;
  }

  // Declared before job_, so it is destroyed after it: the object is released while the apartment
  // still exists.
  Apartment apartment_;
  ComPtr<Ijob> job_;
};

// A one-argument view for the dispatch helpers.
std::span<const VARIANT> One(const Variant& value) {
  // The static_cast is an upcast from Variant to its VARIANT base. The span does not own the
  // value, so the Variant must outlive the call it is passed to.
  return {static_cast<const VARIANT*>(&value), 1};
}

using LongGet = HRESULT (Ijob::*)(platform::com::LONG*);
using LongPut = HRESULT (Ijob::*)(platform::com::LONG);
using BoolGet = HRESULT (Ijob::*)(VARIANT_BOOL*);
using BoolPut = HRESULT (Ijob::*)(VARIANT_BOOL);
using TextGet = HRESULT (Ijob::*)(BSTR*);
using TextPut = HRESULT (Ijob::*)(BSTR);

// One row per LONG property: its name, its dispid, its accessors and the value a new object
// reports.
struct LongProperty {
  const wchar_t* name;
  DISPID dispid;
  LongGet get;
  LongPut put;
  platform::com::LONG initial;
};
// Thirteen rows. Only Orientation, Copies and PaperSource start at 1; all the others start at 0.
const LongProperty kLongs[] = {
    {L"SerialNumber", 1, &Ijob::get_SerialNumber, &Ijob::put_SerialNumber, 0},
    {L"Size", 2, &Ijob::get_Size, &Ijob::put_Size, 0},
    {L"Priority", 3, &Ijob::get_Priority, &Ijob::put_Priority, 0},
    {L"TotalPages", 4, &Ijob::get_TotalPages, &Ijob::put_TotalPages, 0},
    {L"ID", 5, &Ijob::get_ID, &Ijob::put_ID, 0},
    {L"Orientation", 20, &Ijob::get_Orientation, &Ijob::put_Orientation, 1},
    {L"PaperWidth", 21, &Ijob::get_PaperWidth, &Ijob::put_PaperWidth, 0},
    {L"PaperLength", 22, &Ijob::get_PaperLength, &Ijob::put_PaperLength, 0},
    {L"PaperSize", 23, &Ijob::get_PaperSize, &Ijob::put_PaperSize, 0},
    {L"ExceptionCode", 25, &Ijob::get_ExceptionCode, &Ijob::put_ExceptionCode, 0},
    {L"Copies", 27, &Ijob::get_Copies, &Ijob::put_Copies, 1},
    {L"PaperSource", 28, &Ijob::get_PaperSource, &Ijob::put_PaperSource, 1},
    {L"ExitCode", 33, &Ijob::get_ExitCode, &Ijob::put_ExitCode, 0},
};

struct BoolProperty {
  const wchar_t* name;
  DISPID dispid;
  BoolGet get;
  BoolPut put;
};
// Five rows. Every one starts as 0 on a new object.
const BoolProperty kBools[] = {
    {L"SkipNextAction", 16, &Ijob::get_SkipNextAction, &Ijob::put_SkipNextAction},
    {L"AbortJob", 17, &Ijob::get_AbortJob, &Ijob::put_AbortJob},
    {L"Exception", 24, &Ijob::get_Exception, &Ijob::put_Exception},
    {L"Color", 29, &Ijob::get_Color, &Ijob::put_Color},
    {L"Duplex", 30, &Ijob::get_Duplex, &Ijob::put_Duplex},
};

struct TextProperty {
  const wchar_t* name;
  DISPID dispid;
  TextGet get;
  TextPut put;
};
// Eleven rows. Every one starts as an empty, non-null BSTR.
const TextProperty kTexts[] = {
    {L"DriverName", 6, &Ijob::get_DriverName, &Ijob::put_DriverName},
    {L"DataType", 7, &Ijob::get_DataType, &Ijob::put_DataType},
    {L"NotifyName", 8, &Ijob::get_NotifyName, &Ijob::put_NotifyName},
    {L"DocumentName", 9, &Ijob::get_DocumentName, &Ijob::put_DocumentName},
    {L"UserName", 10, &Ijob::get_UserName, &Ijob::put_UserName},
    {L"MachineName", 11, &Ijob::get_MachineName, &Ijob::put_MachineName},
    {L"PrinterName", 12, &Ijob::get_PrinterName, &Ijob::put_PrinterName},
    {L"PrintFilePath", 13, &Ijob::get_PrintFilePath, &Ijob::put_PrintFilePath},
    {L"PortName", 14, &Ijob::get_PortName, &Ijob::put_PortName},
    {L"LastPrinter", 19, &Ijob::get_LastPrinter, &Ijob::put_LastPrinter},
    {L"ExceptionDescription", 26, &Ijob::get_ExceptionDescription,
     &Ijob::put_ExceptionDescription},
};

// Each output is prefilled with a value the getter should overwrite (-5, 5, -1). A getter that
// returns S_OK without writing therefore fails the check.
TEST_F(JobTest, NewObjectHoldsTheDefaults) {
  for (const LongProperty& p : kLongs) {
    platform::com::LONG value = -5;
    EXPECT_EQ((job_.Get()->*p.get)(&value), S_OK);
    EXPECT_EQ(value, p.initial) << p.name;
  }
  for (const BoolProperty& p : kBools) {
    VARIANT_BOOL value = 5;
    EXPECT_EQ((job_.Get()->*p.get)(&value), S_OK);
    EXPECT_EQ(value, 0) << p.name;
  }
  for (const TextProperty& p : kTexts) EXPECT_EQ(Text(p.get), L"") << p.name << " is empty, not null";
  DATE date = -1;
  EXPECT_EQ(job_->get_PrintDate(&date), S_OK);
  EXPECT_EQ(date, 0.0);
}

TEST_F(JobTest, PutsStoreExactlyWhatIsGiven) {
  for (const LongProperty& p : kLongs) {
    platform::com::LONG value = 0;
    // The large negative value shows that puts store any LONG with no range check.
    EXPECT_EQ((job_.Get()->*p.put)(-123456789), S_OK);
    EXPECT_EQ((job_.Get()->*p.get)(&value), S_OK);
    EXPECT_EQ(value, -123456789) << p.name;
    // A null out pointer is refused with E_POINTER instead of being written through.
    EXPECT_EQ((job_.Get()->*p.get)(nullptr), win::E_POINTER) << p.name;
  }
  for (const BoolProperty& p : kBools) {
    VARIANT_BOOL value = 0;
    EXPECT_EQ((job_.Get()->*p.put)(1), S_OK);
    EXPECT_EQ((job_.Get()->*p.get)(&value), S_OK);
    // VARIANT_TRUE is -1, yet a put of 1 reads back as 1, so the object keeps the bits it was
    // given.
    EXPECT_EQ(value, 1) << p.name << ": no normalisation to -1";
    EXPECT_EQ((job_.Get()->*p.get)(nullptr), win::E_POINTER) << p.name;
  }
  DATE date = 0;
  EXPECT_EQ(job_->put_PrintDate(46000.75), S_OK);
  EXPECT_EQ(job_->get_PrintDate(&date), S_OK);
  EXPECT_EQ(date, 46000.75);
}

// The BSTR has length 4 with a NUL at index 2. Each text put keeps only "ab" (length 2), and each
// get returns a fresh BSTR.
TEST_F(JobTest, TextPutsCopyUpToTheFirstNulAndKeepNull) {
  const wchar_t embedded[] = {L'a', L'b', L'\0', L'c'};
  Bstr with_nul = Bstr::Adopt(SysAllocStringLen(embedded, 4));
  for (const TextProperty& p : kTexts) {
    EXPECT_EQ((job_.Get()->*p.put)(with_nul.Get()), S_OK);
    Bstr value;
    EXPECT_EQ((job_.Get()->*p.get)(value.Put()), S_OK);
    EXPECT_EQ(value.Length(), 2u) << p.name;
    EXPECT_EQ(value.Str(), L"ab");
    EXPECT_NE(value.Get(), with_nul.Get()) << "the caller gets its own copy";

    // Putting back the very string a get handed out is a copy like any other.
    EXPECT_EQ((job_.Get()->*p.put)(value.Get()), S_OK);
    EXPECT_EQ(Text(p.get), L"ab");

    // A null BSTR is stored as null, not turned into an empty string. This differs from a new
    // object, whose texts read back empty.
    EXPECT_EQ((job_.Get()->*p.put)(nullptr), S_OK);
    Bstr null_value(L"x");
    EXPECT_EQ((job_.Get()->*p.get)(null_value.Put()), S_OK);
    EXPECT_TRUE(null_value.IsNull()) << p.name << ": a null put reads back null";

    EXPECT_EQ((job_.Get()->*p.get)(nullptr), win::E_POINTER) << p.name;
  }
  // Characters beyond ASCII, including one outside the Basic Multilingual Plane, come back
  // unchanged.
  Bstr unicode(L"Rechnung \u00e4\u00f6\u00fc \U0001F5A8");
  EXPECT_EQ(job_->put_DocumentName(unicode.Get()), S_OK);
  EXPECT_EQ(Text(&Ijob::get_DocumentName), unicode.Str());
}

// Ijob, IDispatch and IUnknown all lead to one object, and the IDispatch pointer equals the Ijob
// pointer. Any other IID gives E_NOINTERFACE and clears the out pointer, which is preset to 1 to
// prove it. GetTypeInfoCount reports no type information.
TEST_F(JobTest, AnswersOnlyItsOwnInterfaces) {
  ComPtr<IUnknown> unknown1, unknown2;
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(job_.As(IID_IUnknown, &unknown1), S_OK);
  ASSERT_EQ(job_.As(IID_IDispatch, &dispatch), S_OK);
  ASSERT_EQ(dispatch.As(IID_IUnknown, &unknown2), S_OK);
  EXPECT_EQ(unknown1.Get(), unknown2.Get()) << "one identity";
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(job_.Get()));

  for (const IID& iid : {IID_IClassFactory, CLSID_job, GUID_NULL}) {
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(job_->QueryInterface(iid, &other), win::E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
  }
  UINT count = 9;
  EXPECT_EQ(job_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

// The reprints behind a job are the print service's: the object keeps them
// behind an interface of their own, which no name reaches.
TEST_F(JobTest, TheReprintsBehindTheJobAreKeptWhereNoNameReachesThem) {
  // IJobOrigin is reached only by QueryInterface. It shares the object's IUnknown, starts at 0 and
  // stores what is put.
  ComPtr<IJobOrigin> reprints;
  ASSERT_EQ(job_.As(IID_IJobOrigin, &reprints), S_OK);
  ComPtr<IUnknown> identity1, identity2;
  ASSERT_EQ(job_.As(IID_IUnknown, &identity1), S_OK);
  ASSERT_EQ(reprints.As(IID_IUnknown, &identity2), S_OK);
  EXPECT_EQ(identity1.Get(), identity2.Get()) << "one identity";
  ULONG count = 9;
  ASSERT_EQ(reprints->get_Reprints(&count), S_OK);
  EXPECT_EQ(count, 0u) << "a new job has none behind it";
  ASSERT_EQ(reprints->put_Reprints(5), S_OK);
  ASSERT_EQ(reprints->get_Reprints(&count), S_OK);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(reprints->get_Reprints(nullptr), win::E_POINTER);
  // None of the plausible names resolve through GetIDsOfNames, so a script cannot read or change
  // the counter.
  for (const wchar_t* name : {L"Reprints", L"get_Reprints", L"put_Reprints"}) {
    DISPID dispid = 0;
    EXPECT_EQ(GetDispId(job_.Get(), name, &dispid), win::DISP_E_UNKNOWNNAME) << name;
  }
}

// Every name must resolve as written, all in lower case and all in upper case, to the same dispid.
TEST_F(JobTest, MembersAreReachedByNameInAnyCaseWithTheirDispids) {
  std::vector<std::pair<std::wstring, DISPID>> members = {{L"RePrint", 18}, {L"LogMessage", 31},
                                                          {L"PrintDate", 15}};
  for (const LongProperty& p : kLongs) members.emplace_back(p.name, p.dispid);
  for (const BoolProperty& p : kBools) members.emplace_back(p.name, p.dispid);
  for (const TextProperty& p : kTexts) members.emplace_back(p.name, p.dispid);
  // 29 table rows plus RePrint, LogMessage and PrintDate give 32, which leaves out only SetLogger.
  ASSERT_EQ(members.size(), 32u) << "every member but SetLogger";
  for (const auto& [name, dispid] : members) {
    std::wstring lower, upper;
    for (wchar_t c : name) {
      lower += static_cast<wchar_t>(std::towlower(c));
      upper += static_cast<wchar_t>(std::towupper(c));
    }
    for (const std::wstring& spelling : {name, lower, upper}) {
      DISPID found = 0;
      EXPECT_EQ(GetDispId(job_.Get(), spelling, &found), S_OK) << spelling;
      EXPECT_EQ(found, dispid) << spelling;
    }
  }
}

// Puts made by name must be visible through the vtable and the reverse. The ProgID-style names are
// matched in any case here too.
TEST_F(JobTest, LateBoundGetsAndPutsMatchTheVtable) {
  ASSERT_EQ(PutProperty(job_.Get(), L"copies", Variant::I4(3)), S_OK);
  platform::com::LONG copies = 0;
  job_->get_Copies(&copies);
  EXPECT_EQ(copies, 3);
  // Arguments are converted to the member's type.
  ASSERT_EQ(PutProperty(job_.Get(), L"SIZE", Variant::String(L"4096")), S_OK);
  Variant size = Get(L"Size");
  EXPECT_EQ(size.vt, VT_I4);
  EXPECT_EQ(size.lVal, 4096);
  // A string that does not convert to a LONG is refused with DISP_E_TYPEMISMATCH.
  EXPECT_EQ(PutProperty(job_.Get(), L"Size", Variant::String(L"many")), win::DISP_E_TYPEMISMATCH);

  // BoolBits(1) sets a non-canonical true, and reading by name returns the same 1, matching the
  // vtable test.
  ASSERT_EQ(PutProperty(job_.Get(), L"AbortJob", Variant::BoolBits(1)), S_OK);
  Variant abort = Get(L"abortjob");
  EXPECT_EQ(abort.vt, VT_BOOL);
  EXPECT_EQ(abort.boolVal, 1);

  ASSERT_EQ(PutProperty(job_.Get(), L"PrintDate", Variant::Date(45000.5)), S_OK);
  Variant date = Get(L"PrintDate");
  EXPECT_EQ(date.vt, VT_DATE);
  EXPECT_EQ(date.date, 45000.5);

  // By name, a new object's text is also an empty BSTR, not a null one.
  Variant user = Get(L"UserName");
  ASSERT_EQ(user.vt, VT_BSTR);
  ASSERT_NE(user.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(user.bstrVal), 0u);
  // A string with an embedded NUL is cut at that NUL, just as on the vtable path.
  ASSERT_EQ(PutProperty(job_.Get(), L"UserName", Variant::String(std::wstring_view(L"jo\0e", 4))),
            S_OK);
  EXPECT_EQ(BstrToWString(Get(L"UserName").bstrVal), L"jo");
  // A null string put by name reads back as VT_BSTR holding a null pointer.
  ASSERT_EQ(PutProperty(job_.Get(), L"UserName", Variant::NullString()), S_OK);
  user = Get(L"UserName");
  EXPECT_EQ(user.vt, VT_BSTR);
  EXPECT_EQ(user.bstrVal, nullptr);
  // A double is converted to the LONG member's type, and 2.5 reads back as 2.
  ASSERT_EQ(PutProperty(job_.Get(), L"ExitCode", Variant::R8(2.5)), S_OK);
  EXPECT_EQ(Get(L"ExitCode").lVal, 2);
}

// The checks are: a property get with an argument gives a bad count; a property called only as a
// method is not found; a method read as a property is not found; a method with no argument gives a
// bad count; an unknown dispid is not found.
TEST_F(JobTest, InvokeChecksKindsAndCounts) {
  Variant result;
  const Variant one = Variant::I4(1);
  EXPECT_EQ(InvokeDispId(job_.Get(), DISPID_JOB_Size, DISPATCH_PROPERTYGET, One(one), &result),
            win::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(InvokeDispId(job_.Get(), DISPID_JOB_Size, DISPATCH_METHOD, {}, &result),
            win::DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(InvokeDispId(job_.Get(), DISPID_JOB_LogMessage, DISPATCH_PROPERTYGET, {}, &result),
            win::DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(InvokeDispId(job_.Get(), DISPID_JOB_LogMessage, DISPATCH_METHOD, {}, &result),
            win::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(InvokeDispId(job_.Get(), 99, DISPATCH_PROPERTYGET, {}, &result),
            win::DISP_E_MEMBERNOTFOUND);
  // Scripts and the field tokens read a property with both flags set.
  EXPECT_EQ(InvokeDispId(job_.Get(), DISPID_JOB_Copies, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         {}, &result),
            S_OK);
  // Copies starts at 1, so this shows the combined flags read the property.
  EXPECT_EQ(result.lVal, 1);
}

// SetLogger cannot be reached by name or by its dispid through Invoke. A LogMessage made by name
// afterwards therefore finds no logger, and the log stays empty.
TEST_F(JobTest, SetLoggerIsNotReachableByName) {
  DISPID dispid = 0;
  EXPECT_EQ(GetDispId(job_.Get(), L"SetLogger", &dispid), win::DISP_E_UNKNOWNNAME);
  RecordingLog log;
  const Variant address = Variant::I4(static_cast<platform::com::LONG>(
      reinterpret_cast<std::uintptr_t>(&log)));
  EXPECT_EQ(InvokeDispId(job_.Get(), DISPID_JOB_SetLogger, DISPATCH_METHOD, One(address), nullptr),
            win::DISP_E_MEMBERNOTFOUND);
  const Variant text = Variant::String(L"x");
  EXPECT_EQ(CallMethod(job_.Get(), L"LogMessage", One(text)), S_OK);
  EXPECT_TRUE(log.lines.empty());
}

// With no logger, LogMessage returns S_OK. Once SetLogger is given the logger's address, direct
// and by-name calls both reach Write, and a null BSTR arrives as an empty line.
TEST_F(JobTest, LogMessageGoesToTheLoggerWhenOneIsSet) {
  Bstr hello(L"hello");
  EXPECT_EQ(job_->LogMessage(hello.Get()), S_OK) << "no logger: nothing happens";

  RecordingLog log;
  ASSERT_EQ(job_->SetLogger(reinterpret_cast<ULONG_PTR>(&log)), S_OK);
  EXPECT_EQ(job_->LogMessage(hello.Get()), S_OK);
  EXPECT_EQ(job_->LogMessage(nullptr), S_OK);
  const Variant by_name = Variant::String(L"from a script");
  EXPECT_EQ(CallMethod(job_.Get(), L"logmessage", One(by_name)), S_OK);
  EXPECT_EQ(log.lines, (std::vector<std::wstring>{L"hello", L"", L"from a script"}));
  EXPECT_EQ(log.boxes, 0);
  EXPECT_EQ(log.owners, 0);

  log.throws = true;
  // A throwing logger still lets LogMessage return S_OK.
  EXPECT_EQ(job_->LogMessage(hello.Get()), S_OK) << "the logger's failure is not reported";

  // SetLogger(0) detaches the logger, so the line count stays at 3.
  ASSERT_EQ(job_->SetLogger(0), S_OK);
  log.throws = false;
  EXPECT_EQ(job_->LogMessage(hello.Get()), S_OK);
  EXPECT_EQ(log.lines.size(), 3u);
}

// The second object is created through the versioned ProgID. It keeps its own defaults after the
// first object is changed.
TEST_F(JobTest, ObjectsShareNothing) {
  ComPtr<Ijob> other;
  ASSERT_EQ(CreateObject(kJobProgIdVersioned, IID_Ijob, other.PutVoid()), S_OK);
  job_->put_ID(7);
  Bstr name(L"first");
  job_->put_PrinterName(name.Get());
  platform::com::LONG id = -1;
  other->get_ID(&id);
  EXPECT_EQ(id, 0);
  Bstr other_name;
  other->get_PrinterName(other_name.Put());
  EXPECT_EQ(other_name.Str(), L"");
}

// An outer object that aggregates the job object.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

// When created with an outer object, the class gives only IUnknown. Asking for any other interface
// is refused with CLASS_E_NOAGGREGATION.
TEST_F(JobTest, CanBeAggregated) {
  Outer outer;
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_job, &outer, CLSCTX_INPROC_SERVER, IID_Ijob, &object),
            win::CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_job, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
  outer.inner = static_cast<IUnknown*>(object);
  {
    ComPtr<Ijob> job;
    ASSERT_EQ(outer.QueryInterface(IID_Ijob, job.PutVoid()), S_OK);
    // Handing out Ijob through the inner object added a reference to the outer object, so the
    // count rose from 1 to 2.
    EXPECT_EQ(outer.refs, 2u) << "the inner object's interfaces count on the outer object";
    ComPtr<IUnknown> identity;
    ASSERT_EQ(job.As(IID_IUnknown, &identity), S_OK);
    // QueryInterface for IUnknown on an inner interface returns the outer object, because the
    // identity is the outer one.
    EXPECT_EQ(identity.Get(), &outer);
  }
  // Leaving the scope released both pointers through the outer object, so its count is back to 1.
  EXPECT_EQ(outer.refs, 1u);
  // Releasing the inner IUnknown drops the inner object's own count to 0.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(JobTest, ModuleEntryPoints) {
  // RTLD_NOLOAD returns a handle only if activation already loaded the module. It also takes a
  // reference, which dlclose at the end gives back.
  void* module = dlopen(JobServerPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr) << "loaded by the activation";
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, kDllCanUnloadNow));
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, kDllGetClassObject));
  ASSERT_NE(can_unload, nullptr);
  ASSERT_NE(get_class_object, nullptr);

  // DllCanUnloadNow reports S_FALSE while an object lives, and S_OK once the test's only object is
  // released.
  EXPECT_EQ(can_unload(), S_FALSE) << "an object is alive";
  job_.Reset();
  EXPECT_EQ(can_unload(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get_class_object(CLSID_job, IID_IClassFactory, factory.PutVoid()), S_OK);
  // A server lock also keeps the module loaded until it is released.
  factory->LockServer(true);
  EXPECT_EQ(can_unload(), S_FALSE);
  factory->LockServer(false);
  EXPECT_EQ(can_unload(), S_OK);

  void* other = reinterpret_cast<void*>(1);
  // A class id the module does not serve is refused with CLASS_E_CLASSNOTAVAILABLE, and the out
  // pointer is cleared.
  EXPECT_EQ(get_class_object(IID_Ijob, IID_IClassFactory, &other), win::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(other, nullptr);
  dlclose(module);
}

// Checks the keys SetUp's registration wrote, then registers a second time. After unregistering,
// neither the ProgID nor the CLSID creates the object, the class keys are gone, and a second
// unregister also succeeds.
TEST_F(JobTest, RegistrationWritesTheClassKeysAndUnregistrationRemovesThem) {
  const std::wstring clsid = GuidToString(CLSID_job);
  Key key;
  std::wstring text;
  ASSERT_EQ(Key::Open(Hive::ClassesRoot, L"CLSID\\" + clsid + L"\\InprocServer32", &key), 0u);
  ASSERT_EQ(key.GetString(L"", &text), 0u);
  EXPECT_EQ(text, platform::FromUtf8(JobServerPath()));
  ASSERT_EQ(key.GetString(L"ThreadingModel", &text), 0u);
  EXPECT_EQ(text, L"Apartment");
  ASSERT_EQ(Key::Open(Hive::ClassesRoot, L"ktjob.job\\CurVer", &key), 0u);
  ASSERT_EQ(key.GetString(L"", &text), 0u);
  EXPECT_EQ(text, L"ktjob.job.1");
  ASSERT_EQ(Key::Open(Hive::ClassesRoot, L"CLSID\\" + clsid, &key), 0u);
  ASSERT_EQ(key.GetString(L"AppID", &text), 0u);
  EXPECT_EQ(text, L"{6B1765F5-647E-4E47-9E01-CFC044EDB2F5}");
  ASSERT_EQ(Key::Open(Hive::ClassesRoot, L"AppID\\ktjob.DLL", &key), 0u);

  // Registering again changes nothing visible.
  ASSERT_EQ(RegisterServer(JobServerPath()), S_OK);
  ASSERT_EQ(CreateObject(kJobProgId, IID_Ijob, job_.PutVoid()), S_OK);

  ASSERT_EQ(UnregisterServer(JobServerPath()), S_OK);
  EXPECT_EQ(CreateObject(kJobProgId, IID_Ijob, job_.PutVoid()), win::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_job, nullptr, CLSCTX_INPROC_SERVER, IID_Ijob, job_.PutVoid()),
            win::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(Key::Open(Hive::ClassesRoot, L"CLSID\\" + clsid, &key), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(Hive::ClassesRoot, L"AppID\\ktjob.DLL", &key), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key::Open(Hive::ClassesRoot, L"CLSID", &key), 0u) << "the CLSID key itself stays";
  EXPECT_EQ(UnregisterServer(JobServerPath()), S_OK) << "nothing left to remove is no failure";
}

// Runs the ktregister program in its own temporary root, not the fixture's. Registering and then
// unregistering with "-u" decides whether the ProgID creates an object. A file that does not exist
// makes the program exit nonzero.
TEST(JobRegistration, RegisterProgramRegistersInTheCurrentRoot) {
  kttest::TempRoot root;
  const std::string command = kttest::BinDir() + "/ktregister " + JobServerPath() + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Apartment apartment;
  ComPtr<Ijob> job;
  EXPECT_EQ(CreateObject(kJobProgId, IID_Ijob, job.PutVoid()), S_OK);
  const std::string undo = kttest::BinDir() + "/ktregister -u " + JobServerPath() + " >/dev/null";
  ASSERT_EQ(std::system(undo.c_str()), 0);
  EXPECT_EQ(CreateObject(kJobProgId, IID_Ijob, job.PutVoid()), win::REGDB_E_CLASSNOTREG);
  const std::string missing = kttest::BinDir() + "/ktregister " + root.File("none.so") + " 2>/dev/null";
  EXPECT_NE(std::system(missing.c_str()), 0);
}

}  // namespace
