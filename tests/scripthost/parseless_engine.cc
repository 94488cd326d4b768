// A script engine for tests that has no IActiveScriptParse: registered
// under the ProgID "ParselessScript", it shows how the host treats an engine
// that cannot take script text. Every IActiveScript member fails.
#include <atomic>
#include <string>

#include "platform/vbscript/activescript.h"
#include "tests/support/inproc_server.h"

using namespace platform::com;

namespace {

// {6E1D2C3B-4A59-4F68-9E7D-8C6B5A4F3E21}
constexpr CLSID kClsid{0x6E1D2C3B, 0x4A59, 0x4F68, {0x9E, 0x7D, 0x8C, 0x6B, 0x5A, 0x4F, 0x3E, 0x21}};
constexpr const wchar_t* kProgId = L"ParselessScript";

class ParselessEngine final : public IActiveScript {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return win::E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IActiveScript) return win::E_NOINTERFACE;
    *object = static_cast<IActiveScript*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT SetScriptSite(IActiveScriptSite*) override { return win::E_NOTIMPL; }
  HRESULT GetScriptSite(REFIID, void**) override { return win::E_NOTIMPL; }
  HRESULT SetScriptState(SCRIPTSTATE) override { return win::E_NOTIMPL; }
  HRESULT GetScriptState(SCRIPTSTATE*) override { return win::E_NOTIMPL; }
  HRESULT Close() override { return S_OK; }
  HRESULT AddNamedItem(const OLECHAR*, DWORD) override { return win::E_NOTIMPL; }
  HRESULT AddTypeLib(const GUID&, DWORD, DWORD, DWORD) override { return win::E_NOTIMPL; }
  HRESULT GetScriptDispatch(const OLECHAR*, IDispatch**) override { return win::E_NOTIMPL; }
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID*) override { return win::E_NOTIMPL; }
  HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID*) override { return win::E_NOTIMPL; }
  HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE*) override { return win::E_NOTIMPL; }
  HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override { return win::E_NOTIMPL; }
  HRESULT Clone(IActiveScript**) override { return win::E_NOTIMPL; }

 private:
  ~ParselessEngine() = default;
  ULONG refs_ = 1;
};

std::atomic<long> g_locks{0};

StaticClassFactory g_factory(&kttest::CreateServerObject<ParselessEngine>, &g_locks);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  *object = nullptr;
  if (clsid != kClsid) return win::CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return win::S_FALSE; }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return kttest::RegisterTestServer(kClsid, kProgId, reinterpret_cast<const void*>(&DllRegisterServer));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return S_OK; }

}  // extern "C"
