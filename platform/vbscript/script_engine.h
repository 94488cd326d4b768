// The engine's COM face: an object with IActiveScript and IActiveScriptParse
// over a vbs::Engine, created by the in-process server libktvbscript.so for
// the ProgID "VBScript" (activescript.h).
#pragma once

#include "platform/com/types.h"
#include "platform/com/unknown.h"

namespace vbs {

// Creates a new engine object and asks it for iid (no aggregation).
[[nodiscard]] platform::com::HRESULT CreateScriptEngine(platform::com::IUnknown* outer,
                                                        platform::com::REFIID iid, void** object);

// Engine objects alive (the module may unload at zero).
long LiveScriptEngines();

}  // namespace vbs
