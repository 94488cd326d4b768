// Where the engine meets COM: variants to values and back, and outside
// objects (IDispatch) seen as script objects.
#pragma once

#include <atomic>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/vbscript/errors.h"
#include "platform/vbscript/value.h"

namespace vbs {

// The IUnknown of a small object with one interface besides IUnknown: a
// reference count that deletes the object at zero.
template <typename Interface, const platform::com::IID& kIid>
class ComObject : public Interface {
 public:
  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** out) override {
    if (!out) return win::E_POINTER;
    if (iid == platform::com::IID_IUnknown || iid == kIid) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return platform::com::S_OK;
    }
    *out = nullptr;
    return win::E_NOINTERFACE;
  }
  platform::com::ULONG AddRef() override { return ++refs_; }
  platform::com::ULONG Release() override {
    const platform::com::ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<platform::com::ULONG> refs_{0};
};

// A value from a VARIANT (references followed). Types the language has no
// subtype for become the nearest one (unsigned and 64-bit integers: Long
// when they fit, else Double).
Value FromVariant(const platform::com::VARIANT& v);

// A VARIANT (the caller clears it) from a value. Script objects that are no
// outside objects are handed out as IDispatch wrappers; arrays cannot cross
// (Type mismatch).
void ToVariant(const Value& value, platform::com::VARIANT* out);

// The script error an outside object's failure stands for.
[[noreturn]] void RaiseHresult(platform::com::HRESULT hr, platform::com::EXCEPINFO* info);

// The other way: error's source, description and code in *info, which must
// hold no strings (fresh or cleared): whatever it holds is overwritten.
void ToExcepInfo(const ScriptError& error, platform::com::EXCEPINFO* info);

// A script object over an IDispatch. Member ids are the object's dispids
// (cached per name); the default member is DISPID_VALUE.
ObjectPtr WrapDispatch(platform::com::IDispatch* object);

}  // namespace vbs
