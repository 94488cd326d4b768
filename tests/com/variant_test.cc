/*
 * Checks VariantChangeType against a table of Automation coercions, each row giving the input,
 * target type, flags, expected HRESULT and expected result in Describe's form. Describe reads the
 * VARIANT's union member directly, so expected text never passes through the conversions under
 * test. Further tests cover converting in place, following VT_BYREF references, copying and
 * clearing owned strings, and converting an IDispatch object through its default member while
 * counting references to show each one taken is released.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/com/dispatch.h"

namespace {

using namespace platform::com;

// "type:value", written without the conversions under test.
std::string Describe(const VARIANT& v) {
  // 64 bytes holds a type tag and a double printed with 17 significant digits.
  char buffer[64];
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_I2: return "i2:" + std::to_string(v.iVal);
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_UI1: return "ui1:" + std::to_string(v.bVal);
    // The raw boolean bits are printed, so true shows as -1 and BoolBits(1) as 1.
    case VT_BOOL: return "bool:" + std::to_string(v.boolVal);
    // The scaled integer is printed, not the currency amount.
    case VT_CY: return "cy:" + std::to_string(v.cyVal.int64);
    // 17 significant digits tell any two doubles apart, so a result that is off by one unit in the
    // last place shows.
    case VT_R8: std::snprintf(buffer, sizeof buffer, "r8:%.17g", v.dblVal); return buffer;
    case VT_DATE: std::snprintf(buffer, sizeof buffer, "date:%.17g", v.date); return buffer;
    case VT_BSTR: {
      std::string text = "bstr:";
      // SysStringLen bounds the loop rather than the first NUL, and each wide character is
      // narrowed to a char.
      for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) text += static_cast<char>(v.bstrVal[i]);
      return text;
    }
    // Any other type prints as its numeric tag, for example vt10 for VT_ERROR.
    default: return "vt" + std::to_string(v.vt);
  }
}

Variant Str(const wchar_t* text) { return Variant::String(text); }
// Currency is scaled by 10000, so Cy(12346) is 1.2346 and Cy(25000) is 2.5.
Variant Cy(long long scaled) {
  Variant v;
  v.vt = VT_CY;
  v.cyVal.int64 = scaled;
  return v;
}
// Built by hand; the cast keeps the low byte of value.
Variant Ui1(int value) {
  Variant v;
  v.vt = VT_UI1;
  v.bVal = static_cast<BYTE>(value);
  return v;
}

struct Coercion {
  Variant in;
  // Target type passed to VariantChangeType.
  VARTYPE to;
  // 0 or VARIANT_ALPHABOOL, passed as the conversion flags.
  WORD flags;
  HRESULT hr;
  std::string out;  // Describe() of the result when hr succeeds
};

TEST(VariantChangeType, FollowsTheAutomationRules) {
  // Rounding to integers is half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, and currency
  // 2.5 and 3.5 give 2 and 4. Text with &H is hex and &O octal; &HFFFF into VT_I2 keeps its 16
  // bits and reads -1. Dates print without a time at midnight and without a date on day 0.
  const Coercion cases[] = {
      // Empty and null.
      {Variant(), VT_I4, 0, S_OK, "i4:0"},
      {Variant(), VT_BSTR, 0, S_OK, "bstr:"},
      {Variant(), VT_BOOL, 0, S_OK, "bool:0"},
      {Variant(), VT_DATE, 0, S_OK, "date:0"},
      {Variant::Null(), VT_I4, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Variant::Null(), VT_BSTR, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Variant::Null(), VT_NULL, 0, S_OK, "null"},
      {Variant::I4(3), VT_NULL, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Variant::Null(), VT_EMPTY, 0, S_OK, "empty"},
      // Floating point to integers: half to even; range checked.
      {Variant::R8(2.5), VT_I4, 0, S_OK, "i4:2"},
      {Variant::R8(3.5), VT_I4, 0, S_OK, "i4:4"},
      {Variant::R8(-2.5), VT_I4, 0, S_OK, "i4:-2"},
      {Variant::R8(2.4999), VT_I2, 0, S_OK, "i2:2"},
      {Variant::R8(1e10), VT_I4, 0, win::DISP_E_OVERFLOW, ""},
      {Variant::I4(40000), VT_I2, 0, win::DISP_E_OVERFLOW, ""},
      {Variant::I4(-1), VT_UI1, 0, win::DISP_E_OVERFLOW, ""},
      {Variant::I4(256), VT_UI1, 0, win::DISP_E_OVERFLOW, ""},
      {Variant::I2(-7), VT_R8, 0, S_OK, "r8:-7"},
      {Ui1(200), VT_I2, 0, S_OK, "i2:200"},
      // Booleans: -1/0 as numbers; bits kept when the type stays.
      {Variant::Bool(true), VT_I4, 0, S_OK, "i4:-1"},
      {Variant::BoolBits(1), VT_I4, 0, S_OK, "i4:1"},
      {Variant::BoolBits(1), VT_BOOL, 0, S_OK, "bool:1"},
      {Variant::I4(2), VT_BOOL, 0, S_OK, "bool:-1"},
      {Variant::R8(0.5), VT_BOOL, 0, S_OK, "bool:-1"},
      {Variant::R8(0.0), VT_BOOL, 0, S_OK, "bool:0"},
      {Variant::Bool(true), VT_BSTR, 0, S_OK, "bstr:-1"},
      {Variant::Bool(false), VT_BSTR, 0, S_OK, "bstr:0"},
      {Variant::Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "bstr:True"},
      {Variant::Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, "bstr:False"},
      // Text to numbers and booleans.
      {Str(L" 1,234.5 "), VT_R8, 0, S_OK, "r8:1234.5"},
      {Str(L"-12"), VT_I4, 0, S_OK, "i4:-12"},
      {Str(L"+1.5E2"), VT_I4, 0, S_OK, "i4:150"},
      {Str(L"2.5"), VT_I4, 0, S_OK, "i4:2"},
      {Str(L"&HFF"), VT_I4, 0, S_OK, "i4:255"},
      {Str(L"&HFFFF"), VT_I2, 0, S_OK, "i2:-1"},
      {Str(L"&O17"), VT_I4, 0, S_OK, "i4:15"},
      {Str(L"abc"), VT_I4, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Str(L""), VT_I4, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Str(L"1 2"), VT_I4, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Str(L"99999"), VT_I2, 0, win::DISP_E_OVERFLOW, ""},
      {Variant::NullString(), VT_I4, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Str(L" true "), VT_BOOL, 0, S_OK, "bool:-1"},
      {Str(L"FALSE"), VT_BOOL, 0, S_OK, "bool:0"},
      {Str(L"0"), VT_BOOL, 0, S_OK, "bool:0"},
      {Str(L"-3"), VT_BOOL, 0, S_OK, "bool:-1"},
      {Str(L"yes"), VT_BOOL, 0, win::DISP_E_TYPEMISMATCH, ""},
      // Numbers to text.
      {Variant::I4(7), VT_BSTR, 0, S_OK, "bstr:7"},
      {Variant::I2(-32768), VT_BSTR, 0, S_OK, "bstr:-32768"},
      {Variant::R8(0.1), VT_BSTR, 0, S_OK, "bstr:0.1"},
      {Variant::R8(1.0 / 3), VT_BSTR, 0, S_OK, "bstr:0.333333333333333"},
      {Variant::R8(1e20), VT_BSTR, 0, S_OK, "bstr:1E+20"},
      {Variant::R8(1.5e-7), VT_BSTR, 0, S_OK, "bstr:1.5E-07"},
      {Variant::R8(-0.0), VT_BSTR, 0, S_OK, "bstr:0"},
      {Variant::R8(123456789012345.0), VT_BSTR, 0, S_OK, "bstr:123456789012345"},
      // Currency.
      {Variant::R8(1.23456), VT_CY, 0, S_OK, "cy:12346"},
      {Cy(12346), VT_BSTR, 0, S_OK, "bstr:1.2346"},
      {Cy(-15000), VT_BSTR, 0, S_OK, "bstr:-1.5"},
      {Cy(25000), VT_I4, 0, S_OK, "i4:2"},
      {Cy(35000), VT_I4, 0, S_OK, "i4:4"},
      // Dates.
      {Variant::Date(0.0), VT_BSTR, 0, S_OK, "bstr:12:00:00 AM"},
      {Variant::Date(1.0), VT_BSTR, 0, S_OK, "bstr:12/31/1899"},
      {Variant::Date(2.5), VT_BSTR, 0, S_OK, "bstr:1/1/1900 12:00:00 PM"},
      {Variant::Date(0.75), VT_BSTR, 0, S_OK, "bstr:6:00:00 PM"},
      {Variant::Date(36525.0 + 13.5 / 24), VT_BSTR, 0, S_OK, "bstr:12/31/1999 1:30:00 PM"},
      {Variant::Date(-1.25), VT_BSTR, 0, S_OK, "bstr:12/29/1899 6:00:00 AM"},
      {Str(L"12/31/1999"), VT_DATE, 0, S_OK, "date:36525"},
      {Str(L"12/31/99"), VT_DATE, 0, S_OK, "date:36525"},
      {Str(L"1999-12-31 13:30"), VT_DATE, 0, S_OK, "date:36525.5625"},
      {Str(L"12/31/1999 1:30:00 pm"), VT_DATE, 0, S_OK, "date:36525.5625"},
      {Str(L"6:00 PM"), VT_DATE, 0, S_OK, "date:0.75"},
      {Str(L"12 AM"), VT_DATE, 0, S_OK, "date:0"},
      {Str(L"13/45/2000"), VT_DATE, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Str(L"13:00 PM"), VT_DATE, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Str(L"tomorrow"), VT_DATE, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Variant::I4(36525), VT_DATE, 0, S_OK, "date:36525"},
      {Variant::R8(3e6), VT_DATE, 0, win::DISP_E_OVERFLOW, ""},
      {Variant::Date(36525.75), VT_R8, 0, S_OK, "r8:36525.75"},
      {Variant::Date(36525.75), VT_I4, 0, S_OK, "i4:36526"},
      // Errors convert to nothing else.
      {Variant::Error(5), VT_I4, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Variant::Error(5), VT_BSTR, 0, win::DISP_E_TYPEMISMATCH, ""},
      {Variant::I4(5), VT_DISPATCH, 0, win::DISP_E_TYPEMISMATCH, ""},
  };
  // Each row converts into a fresh empty destination, so a failure can be checked to leave it
  // VT_EMPTY.
  for (const Coercion& c : cases) {
    Variant out;
    HRESULT hr = VariantChangeType(&out, &c.in, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << Describe(c.in) << " -> vt " << c.to;
    // The result is compared only when both the row and the call succeed; an HRESULT mismatch is
    // already reported above.
    if (SUCCEEDED(c.hr) && SUCCEEDED(hr)) {
      EXPECT_EQ(Describe(out), c.out) << Describe(c.in);
    }
    // A failed conversion must write nothing, so dest is still the VT_EMPTY it started as.
    if (FAILED(hr)) {
      EXPECT_EQ(out.vt, VT_EMPTY) << "a failed conversion leaves dest alone";
    }
  }
}

TEST(VariantChangeType, ConvertsInPlaceAndLeavesDestOnFailure) {
  // Source and destination may be the same VARIANT; the string is replaced by the integer it
  // holds.
  Variant v = Variant::String(L"42");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(Describe(v), "i4:42");

  // On failure dest keeps its earlier string rather than being cleared.
  Variant dest = Variant::String(L"kept");
  Variant bad = Variant::String(L"x");
  EXPECT_EQ(VariantChangeType(&dest, &bad, 0, VT_I4), win::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Describe(dest), "bstr:kept");
}

TEST(VariantChangeType, FollowsReferences) {
  Variant target = Variant::I4(5);
  // RefTo makes a VT_BYREF variant pointing at target; ValueType reports the type behind the
  // reference.
  Variant ref = Variant::RefTo(&target);
  EXPECT_EQ(ValueType(ref), VT_I4);
  Variant out;
  // The conversion reads through the reference, giving the text of 5.
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(out), "bstr:5");
  // VariantCopyInd copies the referenced value itself, giving a plain VT_I4.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(Describe(out), "i4:5");

  LONG raw = 9;
  Variant long_ref;
  // A by-reference LONG built by hand is followed the same way.
  long_ref.vt = VT_BYREF | VT_I4;
  long_ref.byref = &raw;
  ASSERT_EQ(VariantChangeType(&out, &long_ref, 0, VT_R8), S_OK);
  EXPECT_EQ(Describe(out), "r8:9");
}

TEST(Variant, CopyOwnsItsStringAndClearFreesIt) {
  // The view's explicit length 3 keeps the embedded NUL.
  Variant a = Variant::String(std::wstring_view(L"x\0y", 3));
  // The copy gets its own string, so a and b can each be freed.
  Variant b = a;
  ASSERT_EQ(b.vt, VT_BSTR);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(SysStringLen(b.bstrVal), 3u);
  // Clearing frees the string and resets the type to VT_EMPTY.
  EXPECT_EQ(VariantClear(&b), S_OK);
  EXPECT_EQ(b.vt, VT_EMPTY);

  // A VT_BSTR with a null pointer copies as the same null, not as an empty string.
  Variant null_text = Variant::NullString();
  Variant copy = null_text;
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(copy.bstrVal, nullptr);

  VARIANT bad;
  // An undefined type tag is refused by VariantClear.
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), win::DISP_E_BADVARTYPE);
}

// An object whose default member is a number; counts its references.
class ValueObject final : public IDispatch {
 public:
  // Answers IUnknown and IDispatch with the same pointer, taking a reference for each answer.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return win::E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only decrements, since the object lives on the test's stack and must not be deleted.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return win::DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return win::DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    // Anything other than a get of the default member is refused, so the conversion must ask
    // exactly that.
    if (dispid != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return win::DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(L"42");
    return S_OK;
  }
  // Starts at 1 for the stack owner; the test expects 1 again once every Variant is gone.
  ULONG refs = 1;
};

TEST(VariantChangeType, ObjectsConvertThroughTheirDefaultMember) {
  ValueObject object;
  {
    // Wrapping the object takes a reference, 1 to 2.
    Variant v = Variant::Dispatch(&object);
    EXPECT_EQ(object.refs, 2u);
    Variant out;
    // The default member returns the text "42", which is then converted to 42.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(out), "i4:42");
    // VARIANT_NOVALUEPROP forbids asking the default member, so the object cannot become a number.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), win::DISP_E_TYPEMISMATCH);
    // Converting to VT_UNKNOWN gives out another reference, 2 to 3, held by out.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object.refs, 3u);
  }
  // Leaving the block destroys out and v, releasing both references taken.
  EXPECT_EQ(object.refs, 1u) << "every reference taken was released";
}

}  // namespace
