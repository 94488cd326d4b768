/*
 * Asks an object for IServerProcess and returns the process id that interface reports. A success
 * that still yields a null interface becomes E_NOINTERFACE.
 */
#include "distill/serverprocess.h"

using win::FAILED;
using win::SUCCEEDED;

using platform::com::ComPtr;
using platform::com::DWORD;
using platform::com::HRESULT;
using platform::com::IUnknown;

HRESULT GetServerProcessId(IUnknown* object, DWORD* pid) {
  if (pid == nullptr) return win::E_POINTER;
  if (object == nullptr) return win::E_INVALIDARG;
  ComPtr<IServerProcess> server;
  const HRESULT hr = object->QueryInterface(IID_IServerProcess, server.PutVoid());
  if (FAILED(hr)) return hr;
  if (!server) return win::E_NOINTERFACE;
  return server->GetProcessId(pid);
}
