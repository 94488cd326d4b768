// IDispatch: late-bound access to an object's members by name, as scripts,
// field tokens and the script host use the job object.
//
// Calling convention, as automation's:
//   - GetIDsOfNames maps member names to dispids, case-insensitively; an
//     unknown name gives DISP_E_UNKNOWNNAME and DISPID_UNKNOWN.
//   - Invoke(dispid, flags, params, result, excepinfo, arg_err):
//     flags is DISPATCH_METHOD, DISPATCH_PROPERTYGET (both may be set: a
//     script's "obj.Name" may be either), DISPATCH_PROPERTYPUT.
//     params->rgvarg holds the arguments in REVERSE order (the last argument
//     first); a property put passes its value as the one named argument
//     DISPID_PROPERTYPUT. Arguments are converted to the member's types with
//     VariantChangeType; a failed conversion returns its HRESULT
//     (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW) with *arg_err set to the index
//     in rgvarg. Wrong counts give DISP_E_BADPARAMCOUNT; a name that is not a
//     member, or a get of a method-only member, DISP_E_MEMBERNOTFOUND.
//   - When the member itself runs and fails, Invoke returns DISP_E_EXCEPTION
//     with excepinfo->scode = the member's HRESULT (as automation does for
//     dual interfaces); without an excepinfo it returns the member's HRESULT.
//   - The caller owns *result (clear it with VariantClear).
// Type information is not offered: GetTypeInfoCount reports 0.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000,
                                   {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
  VARIANT* rgvarg = nullptr;            // arguments, last first
  DISPID* rgdispidNamedArgs = nullptr;  // dispids of the first cNamedArgs
  UINT cArgs = 0;
  UINT cNamedArgs = 0;
};

// Error details a member may fill when Invoke returns DISP_E_EXCEPTION.
// The caller owns the strings.
struct EXCEPINFO {
  WORD wCode = 0;
  WORD wReserved = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  BSTR bstrHelpFile = nullptr;
  DWORD dwHelpContext = 0;
  SCODE scode = 0;
};
// Frees the strings of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* info);

// Never implemented by the system; present so the interface keeps its shape.
class ITypeInfo;

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid,
                                DISPID* dispids) = 0;
  virtual HRESULT Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo,
                         UINT* arg_err) = 0;

 protected:
  ~IDispatch() = default;
};

// ---- Caller side -----------------------------------------------------------

// The dispid of one member name; DISP_E_UNKNOWNNAME when there is none.
HRESULT GetDispId(IDispatch* object, std::wstring_view name, DISPID* dispid);

// Invokes by dispid with the arguments in source order (first argument
// first); a put takes its value as the last element of args. result may be
// null. excepinfo, when given, receives the member's error details; without
// it a DISP_E_EXCEPTION is returned as the member's own HRESULT (its scode).
HRESULT InvokeDispId(IDispatch* object, DISPID dispid, WORD flags,
                     std::span<const VARIANT> args, VARIANT* result,
                     EXCEPINFO* excepinfo = nullptr);

// By name: property get, property put, method call.
HRESULT GetProperty(IDispatch* object, std::wstring_view name, VARIANT* result);
HRESULT PutProperty(IDispatch* object, std::wstring_view name, const VARIANT& value);
HRESULT CallMethod(IDispatch* object, std::wstring_view name,
                   std::span<const VARIANT> args, VARIANT* result = nullptr);

// ---- Object side -----------------------------------------------------------

// One entry of an object's member table.
struct MemberName {
  const wchar_t* name;
  DISPID dispid;
};

// GetIDsOfNames over a member table: names[0] is looked up case-insensitively
// (ASCII letters), further names (argument names) are not supported and give
// DISPID_UNKNOWN. Returns S_OK or DISP_E_UNKNOWNNAME.
HRESULT LookupDispIds(std::span<const MemberName> members, OLECHAR** names, UINT count,
                      DISPID* dispids);

// The index-th argument in source order (0 = first), converted to vt into
// *out. Byref arguments are dereferenced. On a conversion failure *arg_err
// (when given) is set to the argument's position in rgvarg.
HRESULT GetArgument(const DISPPARAMS* params, UINT index, VARTYPE vt, VARIANT* out,
                    UINT* arg_err);

// The value of a property put: the one argument named DISPID_PROPERTYPUT, or
// DISP_E_PARAMNOTFOUND / DISP_E_BADPARAMCOUNT.
HRESULT GetPutValue(const DISPPARAMS* params, VARTYPE vt, VARIANT* out, UINT* arg_err);

}  // namespace platform::com
