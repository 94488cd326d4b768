// A script engine for tests that has no IActiveScriptParse: registered
// under the ProgID "ParselessScript", it shows how the host treats an engine
// that cannot take script text. Every IActiveScript member fails.
#include <string>

#include "platform/vbscript/activescript.h"
#include "tests/support/inproc_server.h"

using namespace platform::com;

namespace {

// The class derives from IActiveScript alone, and none of its methods accept script text.
class ParselessEngine final : public kttest::Counted<IActiveScript, IID_IActiveScript> {
 public:
  // A host that tries to attach its site gets E_NOTIMPL.
  HRESULT SetScriptSite(IActiveScriptSite*) override { return win::E_NOTIMPL; }
  HRESULT GetScriptSite(REFIID, void**) override { return win::E_NOTIMPL; }
  HRESULT SetScriptState(SCRIPTSTATE) override { return win::E_NOTIMPL; }
  HRESULT GetScriptState(SCRIPTSTATE*) override { return win::E_NOTIMPL; }
  // Close is the one member that returns S_OK, so closing the engine during cleanup reports no
  // error.
  HRESULT Close() override { return S_OK; }
  HRESULT AddNamedItem(const OLECHAR*, DWORD) override { return win::E_NOTIMPL; }
  HRESULT AddTypeLib(const GUID&, DWORD, DWORD, DWORD) override { return win::E_NOTIMPL; }
  HRESULT GetScriptDispatch(const OLECHAR*, IDispatch**) override { return win::E_NOTIMPL; }
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID*) override { return win::E_NOTIMPL; }
  HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID*) override { return win::E_NOTIMPL; }
  HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE*) override { return win::E_NOTIMPL; }
  HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override { return win::E_NOTIMPL; }
  HRESULT Clone(IActiveScript**) override { return win::E_NOTIMPL; }
};

}  // namespace

// {6E1D2C3B-4A59-4F68-9E7D-8C6B5A4F3E21}
const CLSID kttest::kServerClsid{0x6E1D2C3B, 0x4A59, 0x4F68, {0x9E, 0x7D, 0x8C, 0x6B, 0x5A, 0x4F, 0x3E, 0x21}};
// This ProgID lets a test name the engine as a script language.
const wchar_t* const kttest::kServerProgId = L"ParselessScript";

HRESULT kttest::CreateServer(IUnknown* outer, REFIID iid, void** object) {
  // Creation returns the engine through CreateServerObject.
  return CreateServerObject<ParselessEngine>(outer, iid, object);
}
