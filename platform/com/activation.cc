#include "platform/com/activation.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::com {

namespace {

using registry::Hive;
using registry::Key;

thread_local int apartment_depth = 0;

// Loaded servers by path. A server is never unloaded: objects and factories
// handed out may outlive any bookkeeping of ours, and unloading buys nothing
// for a long-running service.
std::mutex modules_mutex;
std::map<std::string, void*>& Modules() {
  static auto* modules = new std::map<std::string, void*>;
  return *modules;
}

HRESULT LoadModule(const std::string& path, void** handle) {
  std::lock_guard<std::mutex> lock(modules_mutex);
  auto it = Modules().find(path);
  if (it != Modules().end()) {
    *handle = it->second;
    return S_OK;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    return win::HRESULT_FROM_WIN32(access(path.c_str(), F_OK) == 0 ? win::ERROR_BAD_EXE_FORMAT
                                                                   : win::ERROR_MOD_NOT_FOUND);
  }
  Modules()[path] = h;
  *handle = h;
  return S_OK;
}

template <typename Fn>
HRESULT FindEntry(const std::string& path, const char* name, Fn* fn) {
  void* handle = nullptr;
  HRESULT hr = LoadModule(path, &handle);
  if (FAILED(hr)) return hr;
  void* symbol = dlsym(handle, name);
  if (!symbol) return CO_E_ERRORINDLL;
  *fn = reinterpret_cast<Fn>(symbol);
  return S_OK;
}

// The module registered for a class; REGDB_E_CLASSNOTREG when none is.
HRESULT ServerPath(REFCLSID clsid, std::string* path) {
  Key key;
  if (Key::Open(Hive::ClassesRoot, L"CLSID\\" + GuidToString(clsid) + L"\\InprocServer32", &key) !=
      win::ERROR_SUCCESS)
    return win::REGDB_E_CLASSNOTREG;
  std::wstring module;
  if (key.GetString(L"", &module) != win::ERROR_SUCCESS || module.empty())
    return win::REGDB_E_CLASSNOTREG;
  *path = ToUtf8(module);
  return S_OK;
}

}  // namespace

HRESULT CoInitialize() { return apartment_depth++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (apartment_depth > 0) --apartment_depth;
}

bool InApartment() { return apartment_depth > 0; }

HRESULT CLSIDFromProgID(std::wstring_view progid, CLSID* clsid) {
  if (!clsid) return win::E_INVALIDARG;
  if (progid.empty() || progid.find(L'\\') != std::wstring_view::npos) return win::CO_E_CLASSSTRING;
  Key key;
  if (Key::Open(Hive::ClassesRoot, std::wstring(progid) + L"\\CLSID", &key) != win::ERROR_SUCCESS)
    return win::REGDB_E_CLASSNOTREG;
  std::wstring text;
  if (key.GetString(L"", &text) != win::ERROR_SUCCESS) return win::REGDB_E_CLASSNOTREG;
  std::optional<GUID> guid = GuidFromString(text);
  if (!guid) return win::CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  if (!InApartment()) return win::CO_E_NOTINITIALIZED;
  if (!(context & CLSCTX_INPROC_SERVER)) return win::REGDB_E_CLASSNOTREG;
  std::string path;
  HRESULT hr = ServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  DllGetClassObjectFn get_class_object = nullptr;
  hr = FindEntry(path, kDllGetClassObject, &get_class_object);
  if (FAILED(hr)) return hr;
  return get_class_object(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CreateObject(std::wstring_view progid, REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progid, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

HRESULT RegisterServer(const std::string& module_path) {
  DllRegisterServerFn fn = nullptr;
  HRESULT hr = FindEntry(module_path, kDllRegisterServer, &fn);
  return FAILED(hr) ? hr : fn();
}

HRESULT UnregisterServer(const std::string& module_path) {
  DllUnregisterServerFn fn = nullptr;
  HRESULT hr = FindEntry(module_path, kDllUnregisterServer, &fn);
  return FAILED(hr) ? hr : fn();
}

HRESULT EnsureServerRegistered(std::initializer_list<std::wstring_view> prog_ids,
                               const std::string& module_path) {
  CLSID clsid;
  for (std::wstring_view prog_id : prog_ids) {
    if (SUCCEEDED(CLSIDFromProgID(prog_id, &clsid))) return S_FALSE;
  }
  if (access(module_path.c_str(), R_OK) != 0) return S_FALSE;
  return RegisterServer(module_path);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return std::string();
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace platform::com
