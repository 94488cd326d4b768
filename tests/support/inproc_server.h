// Helpers for the small in-process servers that tests build (a module with
// the four exported entry points of platform/com/factory.h): reference
// counting for their objects, the factory's create function, the
// registration of a class under its ProgID in the current state root, and
// the entry points themselves.
//
// A test server serves one class. Its module compiles
// tests/support/inproc_server_exports.cc, which exports the entry points,
// and defines kServerClsid, kServerProgId and CreateServer below.
#pragma once

#include <string>

#include "common/stringtools.h"
#include "platform/com/counted_object.h"
#include "platform/com/factory.h"
#include "platform/registry.h"

namespace kttest {

// The server module's class, the ProgID it is registered under, and the
// create function of its class factory. Hidden: the module exports only its
// entry points.
[[gnu::visibility("hidden")]] extern const platform::com::CLSID kServerClsid;
[[gnu::visibility("hidden")]] extern const wchar_t* const kServerProgId;
[[gnu::visibility("hidden")]] platform::com::HRESULT CreateServer(platform::com::IUnknown* outer,
                                                                  platform::com::REFIID iid, void** object);

// A counted object (platform/com/counted_object.h) with one interface
// besides IUnknown, which answers kIid.
template <typename Interface, const platform::com::IID& kIid>
class Counted : public platform::com::CountedObject<Interface> {
 protected:
  void* FindInterface(platform::com::REFIID iid) override {
    return iid == kIid ? static_cast<Interface*>(this) : nullptr;
  }
};

// A create function for a class T whose objects start with one reference
// and die through Release: no aggregation.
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
