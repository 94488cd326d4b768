// The exported entry points of libktvbscript.so: the class factory of the
// engine, the unload check, and registration under the ProgID "VBScript" in
// the registry store of the current state root.
#include <atomic>
#include <string>

#include "platform/com/factory.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/vbscript/activescript.h"
#include "platform/vbscript/script_engine.h"

using namespace platform::com;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

// Lock count shared with the class factory; DllCanUnloadNow needs it at zero.
std::atomic<long> server_locks{0};

// The one factory DllGetClassObject hands out, making engines through vbs::CreateScriptEngine.
StaticClassFactory engine_factory(&vbs::CreateScriptEngine, &server_locks);

std::wstring ClassKey() { return L"CLSID\\" + GuidToString(CLSID_VBScript); }

// Creates or opens the key under ClassesRoot and writes its default (empty-named) value, turning a
// Win32 error into an HRESULT.
HRESULT SetDefault(const std::wstring& path, const std::wstring& text) {
  Key key;
  win::DWORD error = Key::Create(Hive::ClassesRoot, path, &key);
  if (error == win::ERROR_SUCCESS) error = key.SetString(L"", text);
  return error == win::ERROR_SUCCESS ? S_OK : win::HRESULT_FROM_WIN32(error);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // Unloading is refused while a lock is held or any engine is still alive.
  return server_locks == 0 && vbs::LiveScriptEngines() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** object) {
  // The out pointer is cleared before the class check, so a caller gets null on any failure.
  if (!object) return win::E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_VBScript) return win::CLASS_E_CLASSNOTAVAILABLE;
  return engine_factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // The module's own file path, found from the address of one of its exported functions; an empty
  // result fails registration.
  const std::string module = ModulePathOf(reinterpret_cast<const void*>(&DllGetClassObject));
  if (module.empty()) return win::E_FAIL;
  const std::wstring clsid = GuidToString(CLSID_VBScript);
  // Each write runs only if the previous succeeded; a failure stops there and keeps the keys
  // already written.
  HRESULT hr = SetDefault(std::wstring(kVBScriptProgId), L"VB Script Language");
  if (SUCCEEDED(hr)) hr = SetDefault(std::wstring(kVBScriptProgId) + L"\\CLSID", clsid);
  if (SUCCEEDED(hr)) hr = SetDefault(ClassKey(), L"VB Script Language");
  if (SUCCEEDED(hr)) hr = SetDefault(ClassKey() + L"\\ProgID", kVBScriptProgId);
  if (SUCCEEDED(hr)) hr = SetDefault(ClassKey() + L"\\InprocServer32", platform::FromUtf8(module));
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  win::DWORD a = Key::DeleteTree(Hive::ClassesRoot, kVBScriptProgId);
  win::DWORD b = Key::DeleteTree(Hive::ClassesRoot, ClassKey());
  // A key that is already absent counts as success, so unregistering twice returns S_OK.
  for (win::DWORD error : {a, b}) {
    if (error != win::ERROR_SUCCESS && error != win::ERROR_FILE_NOT_FOUND) return win::HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}
