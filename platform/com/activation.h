// Creating objects by CLSID or ProgID, and registering in-process servers.
//
// Every thread that creates objects first enters an apartment (Apartment, or
// CoInitialize/CoUninitialize in pairs); creating without one gives
// CO_E_NOTINITIALIZED, as on Windows.
//
// Activation reads the registry store of the current state root:
//   HKEY_CLASSES_ROOT\<ProgID>\CLSID            (default value) the CLSID
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32  (default value) the module
// and dlopens the module (RTLD_NOW | RTLD_LOCAL), then asks its
// DllGetClassObject. A loaded module stays loaded for the life of the
// process. Results:
//   REGDB_E_CLASSNOTREG      nothing registered for the ProgID or CLSID
//   CO_E_CLASSSTRING         the registered CLSID text is malformed
//   0x8007007E (ERROR_MOD_NOT_FOUND as HRESULT)  the module cannot be loaded
//   CO_E_ERRORINDLL          the module lacks DllGetClassObject
//   anything the factory or the object returns
//
// Registration: the build's roots are temporary, so programs and tests
// register the servers they need at run time with RegisterServer(path),
// which loads the module and runs its DllRegisterServer against the current
// root (ktjob/ijob.h names the job object's module). The ktregister program
// does the same from the command line.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/com/factory.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"

namespace platform::com {

// Class contexts; only in-process servers exist here.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;

// Enters the calling thread's apartment: S_OK the first time, S_FALSE when
// the thread is already in one (each call still needs its CoUninitialize).
[[nodiscard]] HRESULT CoInitialize();
// Leaves once; the thread is outside when every CoInitialize is matched.
void CoUninitialize();
// Whether the calling thread is in an apartment.
bool InApartment();

// Holds the calling thread in an apartment for its own lifetime.
class Apartment {
 public:
  Apartment() : result_(CoInitialize()) {}
  ~Apartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// The CLSID registered for a ProgID (a version-independent ProgID as well as
// a versioned one). REGDB_E_CLASSNOTREG when the ProgID is not registered.
[[nodiscard]] HRESULT CLSIDFromProgID(std::wstring_view progid, CLSID* clsid);

// The class factory of a registered class.
[[nodiscard]] HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object);

// Creates an object of a registered class and asks it for iid.
[[nodiscard]] HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                       void** object);

// CLSIDFromProgID then CoCreateInstance (in-process, not aggregated).
[[nodiscard]] HRESULT CreateObject(std::wstring_view progid, REFIID iid, void** object);

// Loads the module at path and runs its DllRegisterServer /
// DllUnregisterServer against the current root. Errors as for activation.
[[nodiscard]] HRESULT RegisterServer(const std::string& module_path);
[[nodiscard]] HRESULT UnregisterServer(const std::string& module_path);

// Registers the module at path when none of prog_ids is registered yet (a
// server registered by someone else is left alone) and the module is there.
// The registration's result, or S_FALSE when nothing had to be done.
[[nodiscard]] HRESULT EnsureServerRegistered(std::initializer_list<std::wstring_view> prog_ids,
                                             const std::string& module_path);

}  // namespace platform::com
