// Class factories and the entry points of an in-process server.
//
// An in-process server is a shared library that exports, with C linkage,
// the four functions below. Activation (activation.h) loads it with dlopen
// and asks DllGetClassObject for the class factory of a CLSID; registration
// calls DllRegisterServer/DllUnregisterServer, which write and remove the
// server's keys below HKEY_CLASSES_ROOT in the registry store of the current
// state root. A server learns its own path with ModulePathOf.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/types.h"
#include "platform/com/unknown.h"

namespace platform::com {

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000,
                                       {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IClassFactory : public IUnknown {
 public:
  // Creates an object and asks it for iid. With an outer object (aggregation)
  // iid must be IID_IUnknown (else CLASS_E_NOAGGREGATION) and the result is
  // the object's own non-delegating IUnknown.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // Locks the server in memory (DllCanUnloadNow answers S_FALSE meanwhile).
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The class factory a server module keeps as one static object for each of
// its classes: it creates objects through create and counts LockServer in
// the module's lock count (which DllCanUnloadNow reads). It lives as long as
// the module, so its own references are not counted.
class StaticClassFactory final : public IClassFactory {
 public:
  using CreateFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

  StaticClassFactory(CreateFn create, std::atomic<long>* module_locks)
      : create_(create), module_locks_(module_locks) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return win::E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return win::E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return create_(outer, iid, object);
  }
  HRESULT LockServer(bool lock) override {
    if (lock)
      module_locks_->fetch_add(1);
    else
      module_locks_->fetch_sub(1);
    return S_OK;
  }

 private:
  CreateFn create_;
  std::atomic<long>* module_locks_;
};

// The exported entry points, by these names.
inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";

using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// The full path of the shared library (or program) that holds address, as a
// server's DllRegisterServer writes it under InprocServer32. Empty when
// unknown.
std::string ModulePathOf(const void* address);

}  // namespace platform::com
