/*
 * Writes and removes the server's registry entries below the classes root. Registration runs three
 * batches in order (AppID, the class, then the type library and interface) and stops at the first
 * failed batch, leaving earlier batches written. Unregistration removes each key tree in turn and
 * passes the earliest failure along, so every later step still runs. It then drops the AppID value
 * from the executable-name key, and drops that key too once it is empty.
 */
#include "ktjob/registration.h"

#include <filesystem>
#include <vector>

#include "ktjob/ijob.h"
#include "platform/registry.h"
#include "platform/text.h"

using platform::com::GuidToString;
using platform::com::HRESULT;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

constexpr const wchar_t* kClassName = L"job Class";
constexpr const wchar_t* kTypeLibName = L"ktjob 1.0 Type Library";
constexpr const wchar_t* kModuleName = L"ktjob";
// The automation marshaller, the proxy of every dual interface.
constexpr const wchar_t* kAutomationProxy = L"{00020424-0000-0000-C000-000000000046}";

// One value to write: key path, value name ("" for the default), text.
struct Entry {
  std::wstring key;
  std::wstring name;
  std::wstring text;
};

std::wstring ClassKey() { return L"CLSID\\" + GuidToString(CLSID_job); }
std::wstring AppIdKey() { return L"AppID\\" + GuidToString(APPID_ktjob); }
std::wstring TypeLibKey() { return L"TypeLib\\" + GuidToString(LIBID_ktjobLib); }
std::wstring InterfaceKey() { return L"Interface\\" + GuidToString(IID_Ijob); }

// Every key is created on the way. An entry with both name and text empty, such as Programmable,
// gets only its key and no value. The first failing entry ends the loop, and the entries before it
// stay written.
HRESULT Write(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    Key key;
    win::DWORD error = Key::Create(Hive::ClassesRoot, entry.key, &key);
    if (error == win::ERROR_SUCCESS && !(entry.name.empty() && entry.text.empty()))
      error = key.SetString(entry.name, entry.text);
    if (error != win::ERROR_SUCCESS) return win::HRESULT_FROM_WIN32(error);
  }
  return platform::com::S_OK;
}

// Removes a key tree; a missing key is no failure.
HRESULT Remove(const std::wstring& path, HRESULT first) {
  // A new error replaces first only while first still succeeds. If the class key and then the type
  // library key both fail to delete, the class key's error is the one returned.
  win::DWORD error = Key::DeleteTree(Hive::ClassesRoot, path);
  if (error != win::ERROR_SUCCESS && error != win::ERROR_FILE_NOT_FOUND &&
      platform::com::SUCCEEDED(first))
    return win::HRESULT_FROM_WIN32(error);
  return first;
}

HRESULT RemoveValue(const std::wstring& path, const std::wstring& name, HRESULT first) {
  Key key;
  // Any failure to open the key counts as nothing to remove, and first is returned unchanged.
  if (Key::Open(Hive::ClassesRoot, path, &key) != win::ERROR_SUCCESS) return first;
  win::DWORD error = key.DeleteValue(name);
  if (error != win::ERROR_SUCCESS && error != win::ERROR_FILE_NOT_FOUND &&
      platform::com::SUCCEEDED(first))
    return win::HRESULT_FROM_WIN32(error);
  // The executable-name key holds nothing else; leave no empty key behind.
  std::vector<std::wstring> values, subkeys;
  // The key is deleted only when both listings succeed and both are empty; if a listing fails, the
  // key stays.
  if (key.ValueNames(&values) == win::ERROR_SUCCESS && values.empty() &&
      key.SubkeyNames(&subkeys) == win::ERROR_SUCCESS && subkeys.empty())
    return Remove(path, first);
  return first;
}

}  // namespace

HRESULT RegisterJobServer(const std::string& module_path) {
  const std::wstring appid = GuidToString(APPID_ktjob);
  const std::wstring clsid = GuidToString(CLSID_job);
  const std::wstring libid = GuidToString(LIBID_ktjobLib);
  const std::wstring module = platform::FromUtf8(module_path);
  // The folder is the parent directory of the module path, and it is written as HELPDIR.
  const std::wstring folder =
      platform::FromUtf8(std::filesystem::path(module_path).parent_path().string());

  // The AppID of the server.
  HRESULT hr = Write({
      {AppIdKey(), L"", kModuleName},
      {L"AppID\\ktjob.DLL", L"AppID", appid},
  });
  if (platform::com::FAILED(hr)) return hr;

  // The class, rewritten whole so that no stale subkey survives.
  hr = Remove(ClassKey(), platform::com::S_OK);
  if (platform::com::FAILED(hr)) return hr;
  // The ProgID keys live outside the class key, so they are overwritten rather than removed first.
  hr = Write({
      {kJobProgIdVersioned, L"", kClassName},
      {std::wstring(kJobProgIdVersioned) + L"\\CLSID", L"", clsid},
      {kJobProgId, L"", kClassName},
      {std::wstring(kJobProgId) + L"\\CLSID", L"", clsid},
      {std::wstring(kJobProgId) + L"\\CurVer", L"", kJobProgIdVersioned},
      {ClassKey(), L"", kClassName},
      {ClassKey(), L"AppID", appid},
      {ClassKey() + L"\\ProgID", L"", kJobProgIdVersioned},
      {ClassKey() + L"\\VersionIndependentProgID", L"", kJobProgId},
      {ClassKey() + L"\\Programmable", L"", L""},
      {ClassKey() + L"\\InprocServer32", L"", module},
      {ClassKey() + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {ClassKey() + L"\\TypeLib", L"", libid},
  });
  if (platform::com::FAILED(hr)) return hr;

  // The type library's registration. The library itself is the member
  // table compiled into the module.
  return Write({
      {TypeLibKey() + L"\\1.0", L"", kTypeLibName},
      {TypeLibKey() + L"\\1.0\\FLAGS", L"", L"0"},
      {TypeLibKey() + L"\\1.0\\HELPDIR", L"", folder},
      {TypeLibKey() + L"\\1.0\\0\\linux", L"", module},
      {InterfaceKey(), L"", L"Ijob"},
      {InterfaceKey() + L"\\ProxyStubClsid32", L"", kAutomationProxy},
      {InterfaceKey() + L"\\TypeLib", L"", libid},
      {InterfaceKey() + L"\\TypeLib", L"Version", L"1.0"},
  });
}

HRESULT UnregisterJobServer() {
  HRESULT hr = platform::com::S_OK;
  // Each removal runs even after an earlier one fails, and hr keeps the first failure.
  hr = Remove(kJobProgIdVersioned, hr);
  hr = Remove(kJobProgId, hr);
  hr = Remove(ClassKey(), hr);
  hr = Remove(TypeLibKey(), hr);
  hr = Remove(InterfaceKey(), hr);
  hr = Remove(AppIdKey(), hr);
  return RemoveValue(L"AppID\\ktjob.DLL", L"AppID", hr);
}
