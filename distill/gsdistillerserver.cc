// The automation object of the Ghostscript distiller and the module's entry
// points (see gsdistiller.h).
#include <unistd.h>

#include <atomic>

#include "common/stringtools.h"
#include "distill/gsdistiller.h"
#include "distill/pdfdistiller.h"
#include "distill/serverprocess.h"
#include "platform/com/counted_object.h"
#include "platform/com/dispatch.h"
#include "platform/com/factory.h"
#include "platform/registry.h"

using namespace platform::com;

namespace {

// ---- The automation object ---------------------------------------------------

std::atomic<long> g_objects{0};
// Counts locks through g_factory; DllCanUnloadNow reads it together with g_objects.
std::atomic<long> g_locks{0};

// FileToPDF is the only member: GetIDsOfNames maps its name to dispid 1, and Invoke accepts no
// other id.
constexpr DISPID kDispIdFileToPdf = 1;
constexpr MemberName kMembers[] = {{kFileToPdf, kDispIdFileToPdf}};

class GsDistiller final : public CountedObject<IDispatch, IServerProcess> {
 public:
  // Each live object is counted here and uncounted in the destructor, so DllCanUnloadNow cannot
  // answer S_OK while one exists.
  GsDistiller() { ++g_objects; }

  // A count of 0 says there is no type information, which matches GetTypeInfo answering E_NOTIMPL.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return win::E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return win::E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* dispids) override {
    return LookupDispIds(kMembers, names, count, dispids);
  }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT* arg_err) override {
    // The checks run in order: wrong member, then not a method call, then anything but exactly
    // three arguments, then any named argument.
    if (dispid != kDispIdFileToPdf) return win::DISP_E_MEMBERNOTFOUND;
    if ((flags & DISPATCH_METHOD) == 0) return win::DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 3) return win::DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    std::wstring texts[3];
    // Each of the three arguments goes through GetArgument with VT_BSTR, and the first failure is
    // returned as is. texts holds input, output and job options in that order.
    for (UINT i = 0; i < 3; ++i) {
      Variant arg;
      if (const HRESULT hr = GetArgument(params, i, VT_BSTR, &arg, arg_err); FAILED(hr)) return hr;
      texts[i] = BstrToWString(arg.bstrVal);
    }
    // GsFileToPdf answers 1, 0 or -1. The answer goes back as a 16-bit integer, which the bridge's
    // ResultCode reads as done, bad parameters or no PDF.
    const int answer = GsFileToPdf(texts[0], texts[1], texts[2]);
    // A caller may pass no result; the conversion has happened either way.
    if (result != nullptr) {
      (void)VariantClear(result);
      *result = Variant::I2(static_cast<SHORT>(answer)).Detach();
    }
    return S_OK;
  }

  // The object lives in the process that loaded it, so its pid is this process's. The bridge
  // compares that with its own and skips the wait.
  HRESULT GetProcessId(DWORD* pid) override {
    if (pid == nullptr) return win::E_POINTER;
    *pid = static_cast<DWORD>(getpid());
    return S_OK;
  }

 private:
  // Private, so an object ends only through its reference count.
  ~GsDistiller() override { --g_objects; }

  void* FindInterface(REFIID iid) override {
    if (iid == IID_IDispatch) return static_cast<IDispatch*>(this);
    if (iid == IID_IServerProcess) return static_cast<IServerProcess*>(this);
    return nullptr;
  }
};

HRESULT CreateDistiller(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return win::E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return win::CLASS_E_NOAGGREGATION;
  // Creation fails before any object exists when Ghostscript is missing, so the bridge reports
  // that no server could be created.
  if (GhostscriptPath().empty()) return win::HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND);
  GsDistiller* distiller = new GsDistiller;
  // The reference the new object holds from construction is dropped after QueryInterface. When
  // QueryInterface fails, this leaves none.
  const HRESULT hr = distiller->QueryInterface(iid, object);
  distiller->Release();
  return hr;
}

StaticClassFactory g_factory(&CreateDistiller, &g_locks);

const wchar_t* const kProgIds[] = {kDistillerProgId, kDistillerProgIdVersioned};

std::wstring ClsidKey() { return L"CLSID\\" + GuidToString(CLSID_GsDistiller); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                  void** object) {
  if (object == nullptr) return win::E_POINTER;
  *object = nullptr;
  // Only the one class is served; any other CLSID gets CLASS_E_CLASSNOTAVAILABLE.
  if (clsid != CLSID_GsDistiller) return win::CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

// Unloading is allowed only with no live objects and no locks.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_objects == 0 && g_locks == 0 ? S_OK : win::S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  using platform::registry::Hive;
  using platform::registry::Key;
  // The module's path is found from the address of a function inside it; InprocServer32 names this
  // path.
  const std::string module = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (module.empty()) return win::E_FAIL;
  const std::wstring clsid = GuidToString(CLSID_GsDistiller);
  Key key;
  // Each step runs only while error is 0, so the first failure stops the rest and becomes the
  // returned HRESULT.
  win::DWORD error = Key::Create(Hive::ClassesRoot, ClsidKey(), &key);
  if (error == 0) error = key.SetString(L"", L"Ghostscript PDF distiller");
  if (error == 0) error = key.SetString(L"ProgID", kDistillerProgIdVersioned);
  if (error == 0) error = Key::Create(Hive::ClassesRoot, ClsidKey() + L"\\InprocServer32", &key);
  if (error == 0) error = key.SetString(L"", MultiByteToWide(module));
  // Both ProgIDs point at the same CLSID, while the CLSID names the versioned ProgID as its own.
  for (const wchar_t* progid : kProgIds) {
    if (error == 0) error = Key::Create(Hive::ClassesRoot, std::wstring(progid) + L"\\CLSID", &key);
    if (error == 0) error = key.SetString(L"", clsid);
  }
  return error == 0 ? S_OK : win::HRESULT_FROM_WIN32(error);
}

// Deletions ignore failures, so removing a registration that is absent still answers S_OK.
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  using platform::registry::Hive;
  using platform::registry::Key;
  (void)Key::DeleteTree(Hive::ClassesRoot, ClsidKey());
  for (const wchar_t* progid : kProgIds) (void)Key::DeleteTree(Hive::ClassesRoot, progid);
  return S_OK;
}

}  // extern "C"
