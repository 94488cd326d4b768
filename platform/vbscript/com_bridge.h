// Where the engine meets COM: variants to values and back, and outside
// objects (IDispatch) seen as script objects.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/vbscript/value.h"

namespace vbs {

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

// A script object over an IDispatch. Member ids are the object's dispids
// (cached per name); the default member is DISPID_VALUE.
ObjectPtr WrapDispatch(platform::com::IDispatch* object);

}  // namespace vbs
