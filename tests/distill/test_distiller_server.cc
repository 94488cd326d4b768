// A distiller server for tests, registered under the distiller ProgIDs in a
// test's root, so the real bridge can be driven to each of its exit codes.
// TEST_DISTILLER_MODE, read when an object is created, says how it behaves:
//   answer=N      FileToPDF answers N (and writes the PDF when N is 1)
//   invoke-fails  FileToPDF fails
//   no-member     the server has no member "FileToPDF"
//   no-pid        the server cannot tell its process
//   pid=gone      the server names a process that no longer exists
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/stringtools.h"
#include "distill/pdfdistiller.h"
#include "distill/serverprocess.h"
#include "platform/com/counted_object.h"
#include "platform/com/dispatch.h"
#include "tests/support/inproc_server.h"

using namespace platform::com;

namespace {

std::string Mode() {
  const char* mode = std::getenv("TEST_DISTILLER_MODE");
  return mode != nullptr ? mode : "answer=1";
}

class TestDistiller final : public CountedObject<IDispatch, IServerProcess> {
 public:
  TestDistiller() : mode_(Mode()) {}

  HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return win::E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (mode_ == "no-member") return win::DISP_E_UNKNOWNNAME;
    static constexpr MemberName kMembers[] = {{L"FileToPDF", 1}};
    return LookupDispIds(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (mode_ == "invoke-fails") return win::E_FAIL;
    const int answer = mode_.rfind("answer=", 0) == 0 ? std::atoi(mode_.c_str() + 7) : 1;
    if (answer == 1 && params->cArgs == 3) {
      // Arguments come last first: the output path is the middle one.
      std::ofstream(WideToMultiByte(BstrToWString(params->rgvarg[1].bstrVal))) << "%PDF-1.4 test\n";
    }
    *result = Variant::I2(static_cast<SHORT>(answer)).Detach();
    return S_OK;
  }
  HRESULT GetProcessId(DWORD* pid) override {
    if (mode_ == "pid=gone") {
      const pid_t child = fork();
      if (child == 0) _exit(0);
      waitpid(child, nullptr, 0);
      *pid = static_cast<DWORD>(child);
    } else {
      *pid = static_cast<DWORD>(getpid());
    }
    return S_OK;
  }

 private:
  ~TestDistiller() override = default;

  void* FindInterface(REFIID iid) override {
    if (iid == IID_IDispatch) return static_cast<IDispatch*>(this);
    if (iid == IID_IServerProcess && mode_ != "no-pid") return static_cast<IServerProcess*>(this);
    return nullptr;
  }

  std::string mode_;
};

}  // namespace

// {C4F5BFA0-B44A-448F-9DAE-11E09DE59B71}
const CLSID kttest::kServerClsid{0xC4F5BFA0, 0xB44A, 0x448F, {0x9D, 0xAE, 0x11, 0xE0, 0x9D, 0xE5, 0x9B, 0x71}};
const wchar_t* const kttest::kServerProgId = kDistillerProgId;

HRESULT kttest::CreateServer(IUnknown* outer, REFIID iid, void** object) {
  return CreateServerObject<TestDistiller>(outer, iid, object);
}
