/*
 * Converts between script values and COM VARIANTs and wraps objects in both directions. Outside
 * IDispatch objects become DispatchObject, which caches name lookups, invokes members and feeds
 * For Each from the object's enumerator; script objects handed out become ScriptObjectDispatch.
 * Inside the engine errors travel as thrown ScriptError; across COM they travel as
 * DISP_E_EXCEPTION plus EXCEPINFO, and RaiseHresult and ToExcepInfo translate between the two.
 * ToVariant clears its target first, so callers must pass an initialized VARIANT.
 */
#include "platform/vbscript/com_bridge.h"

#include <atomic>
#include <cmath>
#include <unordered_map>

#include "platform/com/bstr.h"
#include "platform/com/enumvariant.h"
#include "platform/vbscript/errors.h"

namespace vbs {

namespace com = platform::com;
using com::HRESULT;
using com::VARIANT;
using win::SUCCEEDED;
using win::FAILED;

namespace {

// The object an outside caller gets for a script object: members by name
// through the object's own ids.
class ScriptObjectDispatch final : public ComObject<com::IDispatch, com::IID_IDispatch> {
 public:
  // Holding the ObjectPtr keeps the script object alive for as long as any COM caller holds this
  // dispatch.
  explicit ScriptObjectDispatch(ObjectPtr object) : object_(std::move(object)) {}

  HRESULT GetTypeInfoCount(com::UINT* count) override {
    if (count) *count = 0;
    return com::S_OK;
  }
  HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return win::E_NOTIMPL; }
  HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR** names, com::UINT count, com::LCID,
                        com::DISPID* ids) override {
    if (!names || !ids || count == 0) return win::E_INVALIDARG;
    // Every slot is set first; only single-name lookups succeed, so a request that also names
    // arguments (count above one) is refused.
    for (com::UINT i = 0; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
    int id = object_->GetId(names[0]);
    if (id == kUnknownMember || count > 1) return win::DISP_E_UNKNOWNNAME;
    ids[0] = id;
    return com::S_OK;
  }
  HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD flags, com::DISPPARAMS* params,
                 VARIANT* result, com::EXCEPINFO* info, com::UINT*) override {
    try {
      std::vector<Value> args;
      if (params) {
        // COM stores arguments last-first, so walking rgvarg from its end restores script order:
        // with cArgs 2, rgvarg[1] becomes args[0].
        for (com::UINT i = params->cArgs; i > 0; --i) args.push_back(FromVariant(params->rgvarg[i - 1]));
      }
      // PUTREF is tested before PUT, and a caller sending METHOD together with PROPERTYGET gets
      // kGet; kCall is left only when neither put nor get is set.
      InvokeKind kind = (flags & com::DISPATCH_PROPERTYPUTREF) ? InvokeKind::kSet
                        : (flags & com::DISPATCH_PROPERTYPUT)  ? InvokeKind::kLet
                        : (flags & com::DISPATCH_PROPERTYGET)  ? InvokeKind::kGet
                                                               : InvokeKind::kCall;
      Value r = object_->Invoke(id, kind, args);
      if (result) ToVariant(r, result);
      return com::S_OK;
    } catch (const ScriptError& e) {
      // The script error reaches the caller in EXCEPINFO (source, description, HRESULT), and
      // DISP_E_EXCEPTION tells it to read that.
      if (info) {
        com::ClearExcepInfo(info);
        ToExcepInfo(e, info);
      }
      return win::DISP_E_EXCEPTION;
    }
  }

 private:
  ObjectPtr object_;
};

// The most items For Each takes from an outside enumerator: as many as an
// array may hold.
constexpr size_t kMaxEnumerated = size_t{1} << 26;

class DispatchObject final : public Object {
 public:
  explicit DispatchObject(com::IDispatch* object) : object_(object) {
    // The IUnknown pointer stands for identity because COM gives every interface of one object the
    // same IUnknown, so two wrappers of one object compare as the same object.
    com::ComPtr<com::IUnknown> unknown;
    if (SUCCEEDED(object->QueryInterface(com::IID_IUnknown, unknown.PutVoid()))) identity_ = unknown.Get();
    else identity_ = object;
  }

  std::wstring TypeName() const override { return L"Object"; }

  int GetId(const std::wstring& name) override {
    // Results are cached by lower-case name, failures included, so an unknown name is asked of the
    // object only once.
    auto it = ids_.find(LowerName(name));
    if (it != ids_.end()) return it->second;
    com::DISPID id = com::DISPID_UNKNOWN;
    int result = SUCCEEDED(com::GetDispId(object_.Get(), name, &id)) ? id : kUnknownMember;
    ids_[LowerName(name)] = result;
    return result;
  }

  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    std::vector<com::Variant> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) ToVariant(args[i], &values[i]);
    // Get and call are not told apart: both send METHOD|PROPERTYGET and leave the choice to the
    // object.
    const com::WORD flags = kind == InvokeKind::kLet   ? com::DISPATCH_PROPERTYPUT
                            : kind == InvokeKind::kSet ? com::DISPATCH_PROPERTYPUTREF
                                                       : com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET;
    std::vector<VARIANT> raw(values.begin(), values.end());
    com::Variant result;
    com::EXCEPINFO info;
    HRESULT hr = com::InvokeDispId(object_.Get(), id, flags, raw, &result, &info);
    // An object that rejects a by-reference put is retried with a plain put, so Set also works on
    // properties that only accept PROPERTYPUT.
    if (FAILED(hr) && kind == InvokeKind::kSet) {
      com::ClearExcepInfo(&info);
      hr = com::InvokeDispId(object_.Get(), id, com::DISPATCH_PROPERTYPUT, raw, &result, &info);
    }
    if (FAILED(hr)) RaiseHresult(hr, &info);
    // Cleared on success too, since the callee may have filled it anyway.
    com::ClearExcepInfo(&info);
    return FromVariant(result);
  }

  // The collection's items through its enumerator (DISPID_NEWENUM). An
  // object without one is no collection; a failing enumerator raises its
  // error. The items are taken before the loop runs, as For Each over the
  // engine's own collections does; an enumerator that never ends stops at
  // the element count an array may have, with Out of memory.
  std::vector<Value> Items() override {
    com::Variant result;
    com::EXCEPINFO info;
    HRESULT hr = com::InvokeDispId(object_.Get(), com::DISPID_NEWENUM,
                                   com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, {}, &result, &info);
    // Only an exception from the enumerator request raises that error; any other failure, or a
    // result that yields no IEnumVARIANT, raises kNotACollection.
    if (hr == win::DISP_E_EXCEPTION) RaiseHresult(hr, &info);
    com::ClearExcepInfo(&info);
    com::IUnknown* unknown = result.vt == com::VT_UNKNOWN    ? result.punkVal
                             : result.vt == com::VT_DISPATCH ? result.pdispVal
                                                             : nullptr;
    com::ComPtr<com::IEnumVARIANT> walk;
    if (FAILED(hr) || !unknown || FAILED(unknown->QueryInterface(com::IID_IEnumVARIANT, walk.PutVoid()))) {
      Raise(kNotACollection);
    }
    std::vector<Value> items;
    for (;;) {
      com::Variant item;
      com::ULONG fetched = 0;
      // One item per Next: S_FALSE or nothing fetched ends the list, and a failure raises without
      // EXCEPINFO.
      hr = walk->Next(1, &item, &fetched);
      if (FAILED(hr)) RaiseHresult(hr, nullptr);
      if (hr != com::S_OK || fetched == 0) return items;
      if (items.size() >= kMaxEnumerated) Raise(kOutOfMemory);
      items.push_back(FromVariant(item));
    }
  }

  const void* Identity() const override { return identity_; }
  com::IDispatch* dispatch() const { return object_.Get(); }

 private:
  com::ComPtr<com::IDispatch> object_{};
  const void* identity_;
  std::unordered_map<std::wstring, int> ids_;
};

}  // namespace

ObjectPtr WrapDispatch(com::IDispatch* object) {
  // A null pointer gives a null ObjectPtr rather than an empty wrapper.
  if (!object) return nullptr;
  auto wrapped = std::make_shared<DispatchObject>(object);
  return wrapped;
}

Value FromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  while (v->vt == (com::VT_BYREF | com::VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  const bool byref = (v->vt & com::VT_BYREF) != 0;
  const com::VARTYPE vt = v->vt & ~com::VT_BYREF;
  // Reads the value through the byref pointer or straight from the member. ptr_type only carries
  // the type and is never dereferenced.
  auto get = [&](auto member, auto* ptr_type) {
    using T = std::remove_pointer_t<decltype(ptr_type)>;
    return byref ? *static_cast<T*>(v->byref) : v->*member;
  };
  switch (vt) {
    case com::VT_EMPTY: return Value();
    case com::VT_NULL: return Value::Null();
    case com::VT_I2: return Value::Integer(get(&VARIANT::iVal, (com::SHORT*)nullptr));
    case com::VT_I4: case com::VT_INT: return Value::Long(get(&VARIANT::lVal, (com::LONG*)nullptr));
    case com::VT_R4: return Value::Single(get(&VARIANT::fltVal, (float*)nullptr));
    case com::VT_R8: return Value::Double(get(&VARIANT::dblVal, (double*)nullptr));
    // CY is an integer scaled by 10000: int64 12345 becomes 1.2345.
    case com::VT_CY: return Value::Currency(static_cast<double>(get(&VARIANT::cyVal, (com::CY*)nullptr).int64) / 10000.0);
    case com::VT_DATE: return Value::Date(get(&VARIANT::date, (double*)nullptr));
    case com::VT_BSTR: {
      com::BSTR s = get(&VARIANT::bstrVal, (com::BSTR*)nullptr);
      return Value::String(s ? com::BstrToWString(s) : L"");
    }
    case com::VT_BOOL: return Value::Boolean(get(&VARIANT::boolVal, (com::VARIANT_BOOL*)nullptr) != 0);
    case com::VT_ERROR: return Value::ErrorValue(get(&VARIANT::scode, (com::SCODE*)nullptr));
    case com::VT_I1: return Value::Integer(get(&VARIANT::cVal, (char*)nullptr));
    case com::VT_UI1: return Value::Byte(get(&VARIANT::bVal, (com::BYTE*)nullptr));
    // VT_UI2 reaches 65535, which an Integer cannot hold, so it becomes a Long.
    case com::VT_UI2: return Value::Long(get(&VARIANT::uiVal, (com::USHORT*)nullptr));
    case com::VT_UI4: case com::VT_UINT: {
      com::ULONG u = get(&VARIANT::ulVal, (com::ULONG*)nullptr);
      // Values above the Long range become Double: 4294967295 stays 4294967295.0.
      return u <= 0x7FFFFFFFu ? Value::Long(static_cast<std::int32_t>(u)) : Value::Double(u);
    }
    case com::VT_I8: {
      com::LONGLONG x = get(&VARIANT::llVal, (com::LONGLONG*)nullptr);
      // 64-bit values outside the 32-bit range become Double, which is exact only up to 2^53.
      return (x >= INT32_MIN && x <= INT32_MAX) ? Value::Long(static_cast<std::int32_t>(x)) : Value::Double(static_cast<double>(x));
    }
    case com::VT_UI8: {
      com::ULONGLONG x = get(&VARIANT::ullVal, (com::ULONGLONG*)nullptr);
      return x <= 0x7FFFFFFFull ? Value::Long(static_cast<std::int32_t>(x)) : Value::Double(static_cast<double>(x));
    }
    case com::VT_DISPATCH: return Value::FromObject(WrapDispatch(get(&VARIANT::pdispVal, (com::IDispatch**)nullptr)));
    case com::VT_UNKNOWN: {
      com::IUnknown* u = get(&VARIANT::punkVal, (com::IUnknown**)nullptr);
      if (!u) return Value::Nothing();
      com::ComPtr<com::IDispatch> d;
      // A null IUnknown is Nothing; a non-null one without IDispatch is a Type mismatch.
      if (FAILED(u->QueryInterface(com::IID_IDispatch, d.PutVoid()))) Raise(kTypeMismatch);
      return Value::FromObject(WrapDispatch(d.Get()));
    }
    default:
      Raise(458);
  }
}

void ToVariant(const Value& value, VARIANT* out) {
  (void)com::VariantClear(out);
  switch (value.type()) {
    case Type::kEmpty: out->vt = com::VT_EMPTY; return;
    case Type::kNull: out->vt = com::VT_NULL; return;
    case Type::kInteger: out->vt = com::VT_I2; out->iVal = static_cast<com::SHORT>(value.long_value()); return;
    case Type::kLong: out->vt = com::VT_I4; out->lVal = value.long_value(); return;
    case Type::kByte: out->vt = com::VT_UI1; out->bVal = static_cast<com::BYTE>(value.long_value()); return;
    case Type::kSingle: out->vt = com::VT_R4; out->fltVal = static_cast<float>(value.double_value()); return;
    case Type::kDouble: out->vt = com::VT_R8; out->dblVal = value.double_value(); return;
    // Rounded to the nearest unit of CY's scale: 1.23456 gives 12345.6 and then 12346.
    case Type::kCurrency: out->vt = com::VT_CY; out->cyVal.int64 = std::llround(value.double_value() * 10000.0); return;
    case Type::kDate: out->vt = com::VT_DATE; out->date = value.double_value(); return;
    case Type::kBoolean: out->vt = com::VT_BOOL; out->boolVal = value.bool_value() ? com::VARIANT_TRUE : com::VARIANT_FALSE; return;
    case Type::kError: out->vt = com::VT_ERROR; out->scode = value.long_value(); return;
    case Type::kString: {
      com::BSTR s = com::AllocBstr(value.string_value());
      if (!s) Raise(kOutOfMemory);
      out->vt = com::VT_BSTR;
      out->bstrVal = s;
      return;
    }
    case Type::kObject: {
      Object* o = value.object_ptr();
      out->vt = com::VT_DISPATCH;
      out->pdispVal = nullptr;
      if (!o) return;
      // An object that came from COM goes back as its own IDispatch with one more reference, not
      // as a wrapper around a wrapper.
      if (auto d = dynamic_cast<DispatchObject*>(o)) {
        out->pdispVal = d->dispatch();
        out->pdispVal->AddRef();
        return;
      }
      out->pdispVal = new ScriptObjectDispatch(value.object());  // its one reference
      return;
    }
    case Type::kArray:
      // Arrays are not converted; they raise Type mismatch.
      Raise(kTypeMismatch);
  }
}

void ToExcepInfo(const ScriptError& error, com::EXCEPINFO* info) {
  *info = com::EXCEPINFO{};
  info->bstrSource = com::AllocBstr(error.source);
  info->bstrDescription = com::AllocBstr(error.description);
  info->scode = static_cast<com::SCODE>(ErrorToHresult(error.number));
}

void RaiseHresult(HRESULT hr, com::EXCEPINFO* info) {
  const auto code = static_cast<std::uint32_t>(hr);
  ScriptError e;
  e.source = kRuntimeSource;
  // Common dispatch failures map to script error numbers; RaiseHresult never returns.
  switch (hr) {
    case win::DISP_E_MEMBERNOTFOUND: e.number = kNoSuchMember; break;
    case win::DISP_E_UNKNOWNNAME: e.number = kNoSuchMember; break;
    case win::DISP_E_TYPEMISMATCH: e.number = kTypeMismatch; break;
    case win::DISP_E_OVERFLOW: e.number = kOverflow; break;
    case win::DISP_E_BADPARAMCOUNT: e.number = kWrongArgumentCount; break;
    case win::DISP_E_PARAMNOTOPTIONAL: e.number = 449; break;
    case win::E_NOTIMPL: e.number = 445; break;
    case win::E_OUTOFMEMORY: e.number = kOutOfMemory; break;
    case win::DISP_E_EXCEPTION: {
      std::uint32_t scode = info ? static_cast<std::uint32_t>(info->scode) : 0;
      // An scode in the 0x800A0000 range carries a script number in its low 16 bits: 0x800A000D
      // becomes 13. Any other non-zero scode is kept whole, and zero becomes 440.
      e.number = (scode & 0xFFFF0000u) == 0x800A0000u ? static_cast<std::int32_t>(scode & 0xFFFF)
                 : scode ? static_cast<std::int32_t>(scode) : 440;
      if (info && info->bstrSource) e.source = com::BstrToWString(info->bstrSource);
      if (info && info->bstrDescription) e.description = com::BstrToWString(info->bstrDescription);
      break;
    }
    default:
      // Other HRESULTs outside that range become negative numbers: 0x80070005 gives -2147024891.
      e.number = (code & 0xFFFF0000u) == 0x800A0000u ? static_cast<std::int32_t>(code & 0xFFFF)
                                                     : static_cast<std::int32_t>(code);
  }
  // With no description from the caller, the table text for the number is used.
  if (e.description.empty()) e.description = ErrorDescription(e.number);
  // The EXCEPINFO strings are copied before this point, so clearing frees them before the throw.
  if (info) com::ClearExcepInfo(info);
  throw e;
}

}  // namespace vbs
