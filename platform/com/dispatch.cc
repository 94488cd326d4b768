#include "platform/com/dispatch.h"

#include <cwctype>
#include <string>

namespace platform::com {

void ClearExcepInfo(EXCEPINFO* info) {
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

HRESULT GetDispId(IDispatch* object, std::wstring_view name, DISPID* dispid) {
  if (!object) return win::E_POINTER;
  std::wstring text(name);
  OLECHAR* names[] = {text.data()};
  return object->GetIDsOfNames(GUID_NULL, names, 1, kLocaleEnglishUs, dispid);
}

HRESULT InvokeDispId(IDispatch* object, DISPID dispid, WORD flags,
                     std::span<const VARIANT> args, VARIANT* result, EXCEPINFO* excepinfo) {
  if (!object) return win::E_POINTER;
  // The callee sees the arguments last first; it may not change them, but
  // the interface takes them writable, so hand it copies of the slots (the
  // values stay owned by the caller).
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  EXCEPINFO local;
  UINT arg_err = 0;
  HRESULT hr = object->Invoke(dispid, GUID_NULL, kLocaleEnglishUs, flags, &params, result,
                              excepinfo ? excepinfo : &local, &arg_err);
  if (!excepinfo) {
    if (hr == win::DISP_E_EXCEPTION && FAILED(local.scode)) hr = local.scode;
    ClearExcepInfo(&local);
  }
  return hr;
}

HRESULT GetProperty(IDispatch* object, std::wstring_view name, VARIANT* result) {
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = GetDispId(object, name, &dispid);
  if (FAILED(hr)) return hr;
  return InvokeDispId(object, dispid, DISPATCH_PROPERTYGET, {}, result);
}

HRESULT PutProperty(IDispatch* object, std::wstring_view name, const VARIANT& value) {
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = GetDispId(object, name, &dispid);
  if (FAILED(hr)) return hr;
  return InvokeDispId(object, dispid, DISPATCH_PROPERTYPUT, std::span<const VARIANT>(&value, 1),
                      nullptr);
}

HRESULT CallMethod(IDispatch* object, std::wstring_view name, std::span<const VARIANT> args,
                   VARIANT* result) {
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = GetDispId(object, name, &dispid);
  if (FAILED(hr)) return hr;
  return InvokeDispId(object, dispid, DISPATCH_METHOD, args, result);
}

namespace {

bool SameName(const wchar_t* a, const OLECHAR* b) {
  for (; *a && *b; ++a, ++b) {
    wchar_t x = *a, y = *b;
    if (x < 128) x = static_cast<wchar_t>(std::towlower(x));
    if (y < 128) y = static_cast<wchar_t>(std::towlower(y));
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

HRESULT LookupDispIds(std::span<const MemberName> members, OLECHAR** names, UINT count,
                      DISPID* dispids) {
  if (count == 0) return S_OK;
  if (!names || !dispids) return win::E_POINTER;
  HRESULT hr = S_OK;
  dispids[0] = DISPID_UNKNOWN;
  if (names[0]) {
    for (const MemberName& member : members)
      if (SameName(member.name, names[0])) dispids[0] = member.dispid;
  }
  if (dispids[0] == DISPID_UNKNOWN) hr = win::DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {
    dispids[i] = DISPID_UNKNOWN;
    hr = win::DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT GetArgument(const DISPPARAMS* params, UINT index, VARTYPE vt, VARIANT* out,
                    UINT* arg_err) {
  if (!params) return win::DISP_E_PARAMNOTFOUND;
  const UINT positional = params->cArgs - params->cNamedArgs;
  if (params->cNamedArgs > params->cArgs || index >= positional) return win::DISP_E_PARAMNOTFOUND;
  const UINT slot = params->cArgs - 1 - index;
  HRESULT hr = VariantChangeType(out, &params->rgvarg[slot], 0, vt);
  if (FAILED(hr) && arg_err) *arg_err = slot;
  return hr;
}

HRESULT GetPutValue(const DISPPARAMS* params, VARTYPE vt, VARIANT* out, UINT* arg_err) {
  if (!params || params->cArgs != 1) return win::DISP_E_BADPARAMCOUNT;
  if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
      params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
    return win::DISP_E_PARAMNOTFOUND;
  HRESULT hr = VariantChangeType(out, &params->rgvarg[0], 0, vt);
  if (FAILED(hr) && arg_err) *arg_err = 0;
  return hr;
}

}  // namespace platform::com
