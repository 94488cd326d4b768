// Helpers for the small in-process servers that tests build (a module with
// the four exported entry points of platform/com/factory.h): the factory's
// create function and the registration of a class under its ProgID in the
// current state root.
#pragma once

#include <string>

#include "common/stringtools.h"
#include "platform/com/factory.h"
#include "platform/registry.h"

namespace kttest {

// StaticClassFactory's create function for a class T whose objects start
// with one reference and die through Release: no aggregation.
template <typename T>
platform::com::HRESULT CreateServerObject(platform::com::IUnknown* outer, platform::com::REFIID iid, void** object) {
  if (outer != nullptr) return win::CLASS_E_NOAGGREGATION;
  T* created = new T;
  const platform::com::HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

// Writes CLSID\{clsid}\InprocServer32 = the module that holds address, and
// <progid>\CLSID = {clsid}, as a test server's DllRegisterServer does.
inline platform::com::HRESULT RegisterTestServer(platform::com::REFCLSID clsid, const std::wstring& progid,
                                                 const void* address) {
  using platform::registry::Hive;
  using platform::registry::Key;
  const std::wstring clsid_text = platform::com::GuidToString(clsid);
  Key key;
  win::DWORD error = Key::Create(Hive::ClassesRoot, L"CLSID\\" + clsid_text + L"\\InprocServer32", &key);
  if (error == 0) error = key.SetString(L"", MultiByteToWide(platform::com::ModulePathOf(address)));
  if (error == 0) error = Key::Create(Hive::ClassesRoot, progid + L"\\CLSID", &key);
  if (error == 0) error = key.SetString(L"", clsid_text);
  return error == 0 ? platform::com::S_OK : win::E_FAIL;
}

}  // namespace kttest
