// The server's exported entry points: the class factory of coclass "job",
// the unload check, and registration in the registry store of the current
// state root.
#include <string>

#include "ktjob/job.h"
#include "ktjob/module.h"
#include "ktjob/registration.h"
#include "platform/com/factory.h"

using namespace platform::com;

namespace {

StaticClassFactory job_factory(&Cjob::Create, CktjobModule::Count());

}  // namespace

// The module is built with hidden symbols; these four are its interface.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return CktjobModule::LockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_job) return win::CLASS_E_CLASSNOTAVAILABLE;
  return job_factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const std::string module = ModulePathOf(reinterpret_cast<const void*>(&DllGetClassObject));
  if (module.empty()) return win::E_FAIL;
  return RegisterJobServer(module);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterJobServer();
}
