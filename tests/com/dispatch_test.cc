/*
 * Checks the IDispatch helpers: member lookup that ignores letter case, and fetching arguments
 * from DISPPARAMS, which stores them last first and marks a property-put value with a named
 * DISPID.
 */
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::com;

TEST(LookupDispIds, FindsMembersInAnyLetterCase) {
  // Each entry pairs a member name with its DISPID.
  const MemberName members[] = {{L"PrinterName", 12}, {L"ID", 5}};
  for (const wchar_t* name : {L"PrinterName", L"printername", L"PRINTERNAME", L"pRiNtErNaMe"}) {
    std::wstring text = name;
    OLECHAR* names[] = {text.data()};
    DISPID id = 0;
    EXPECT_EQ(LookupDispIds(members, names, 1, &id), S_OK) << text;
    EXPECT_EQ(id, 12);
  }
  std::wstring unknown = L"PrinterNam";
  std::wstring argument = L"x";
  // With the first name unknown, every id slot is set to DISPID_UNKNOWN, the argument name's slot
  // too.
  OLECHAR* names[] = {unknown.data(), argument.data()};
  DISPID ids[2] = {7, 7};
  EXPECT_EQ(LookupDispIds(members, names, 2, ids), win::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(DispatchArguments, AreTakenInSourceOrderAndConverted) {
  // A call f(1, "2", 3.5) arrives last first.
  VARIANT args[3];
  // Argument 2 in source order lives in args[0], so GetArgument index 0 reads args[2], the 1.
  args[0].vt = VT_R8;
  args[0].dblVal = 3.5;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"2");
  args[2].vt = VT_I4;
  args[2].lVal = 1;
  DISPPARAMS params{args, nullptr, 3, 0};
  Variant out;
  UINT arg_err = 99;
  // Each fetch converts to the asked type: 1 to the text "1", "2" to 2, and 3.5 to 4 by rounding
  // half to even.
  ASSERT_EQ(GetArgument(&params, 0, VT_BSTR, &out, &arg_err), S_OK);
  EXPECT_EQ(BstrToWString(out.bstrVal), L"1");
  ASSERT_EQ(GetArgument(&params, 1, VT_I4, &out, &arg_err), S_OK);
  EXPECT_EQ(out.lVal, 2);
  ASSERT_EQ(GetArgument(&params, 2, VT_I4, &out, &arg_err), S_OK);
  EXPECT_EQ(out.lVal, 4);
  // Asking past the count fails without touching arg_err, which stays 99.
  EXPECT_EQ(GetArgument(&params, 3, VT_I4, &out, &arg_err), win::DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(arg_err, 99u);

  SysFreeString(args[1].bstrVal);
  args[1].bstrVal = SysAllocString(L"two");
  // "two" is no number, so the conversion fails and arg_err names the slot of the bad value.
  EXPECT_EQ(GetArgument(&params, 1, VT_I4, &out, &arg_err), win::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 1u) << "position in rgvarg";
  SysFreeString(args[1].bstrVal);
}

TEST(DispatchArguments, PutValueIsTheNamedPropertyPutArgument) {
  VARIANT value;
  value.vt = VT_I2;
  value.iVal = 3;
  DISPID put = DISPID_PROPERTYPUT;
  // The single named argument with DISPID_PROPERTYPUT marks the value a property put assigns.
  DISPPARAMS params{&value, &put, 1, 1};
  Variant out;
  // The VT_I2 value 3 is widened to VT_I4 3.
  ASSERT_EQ(GetPutValue(&params, VT_I4, &out, nullptr), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 3);

  DISPPARAMS unnamed{&value, nullptr, 1, 0};
  // Without the named DISPID_PROPERTYPUT, the lone argument is not taken as the put value.
  EXPECT_EQ(GetPutValue(&unnamed, VT_I4, &out, nullptr), win::DISP_E_PARAMNOTFOUND);
  DISPPARAMS none;
  // An empty argument list fails on the count rather than on the missing name.
  EXPECT_EQ(GetPutValue(&none, VT_I4, &out, nullptr), win::DISP_E_BADPARAMCOUNT);
}

}  // namespace
