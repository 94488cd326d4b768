// Where the engine meets COM: variants to values and back, and outside
// objects (IDispatch) seen as script objects.
#pragma once

#include "platform/com/counted_object.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/vbscript/errors.h"
#include "platform/vbscript/value.h"

namespace vbs {

// A small object with one interface besides IUnknown (counted_object.h:
// it starts with its creator's reference).
template <typename Interface, const platform::com::IID& kIid>
class ComObject : public platform::com::CountedObject<Interface> {
 protected:
  void* FindInterface(platform::com::REFIID iid) override {
    return iid == kIid ? static_cast<Interface*>(this) : nullptr;
  }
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
