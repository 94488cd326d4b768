// The process that serves an automation object.
//
// The PDF bridge waits for the distiller's server process to end after use,
// so that the next conversion starts a fresh server. A server says which
// process serves it through IServerProcess; an object without it has no
// process the bridge could wait for.
#pragma once

#include "platform/com/types.h"
#include "platform/com/unknown.h"

// {DCEED75B-D4ED-482A-887E-1CF21399597A}
inline constexpr platform::com::IID IID_IServerProcess{
    0xDCEED75B, 0xD4ED, 0x482A, {0x88, 0x7E, 0x1C, 0xF2, 0x13, 0x99, 0x59, 0x7A}};

class IServerProcess : public platform::com::IUnknown {
 public:
  // The full process id of the process that serves the object.
  virtual platform::com::HRESULT GetProcessId(platform::com::DWORD* pid) = 0;

 protected:
  ~IServerProcess() = default;
};

// E_POINTER for a null out pointer, E_INVALIDARG for a null object, the
// failure of QueryInterface for an object without IServerProcess, else the
// server's answer.
platform::com::HRESULT GetServerProcessId(platform::com::IUnknown* object,
                                          platform::com::DWORD* pid);
