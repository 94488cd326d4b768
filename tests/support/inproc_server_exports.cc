// The exported entry points of a test server module (see inproc_server.h).
// Test servers are never unloaded: DllCanUnloadNow always answers S_FALSE,
// so their objects need not be counted.
#include <atomic>

#include "tests/support/inproc_server.h"

using namespace platform::com;

namespace {

std::atomic<long> g_locks{0};

StaticClassFactory g_factory(&kttest::CreateServer, &g_locks);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  *object = nullptr;
  if (clsid != kttest::kServerClsid) return win::CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return win::S_FALSE; }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return kttest::RegisterTestServer(kttest::kServerClsid, kttest::kServerProgId,
                                    reinterpret_cast<const void*>(&DllRegisterServer));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return S_OK; }

}  // extern "C"
