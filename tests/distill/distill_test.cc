#include "distill/distill.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/distill_protocol.h"
#include "distill/pdfdistiller.h"
#include "distill/serverprocess.h"
#include "platform/com/counted_object.h"
#include "platform/com/dispatch.h"
#include "platform/process.h"
#include "tests/support/temp_root.h"

namespace {

using namespace platform::com;

// A distiller whose every answer the test chooses.
struct Behaviour {
  bool has_dispatch = true;
  int dispatch_after_attempts = 0;  // attempts that find no IDispatch first
  bool knows_file_to_pdf = true;
  HRESULT invoke_result = S_OK;
  Variant answer = Variant::I2(1);
  std::optional<DWORD> pid = static_cast<DWORD>(getpid());
  HRESULT create_result = S_OK;           // for the first ProgID
  HRESULT create_versioned_result = S_OK;  // for the second
  bool create_throws = false;
};

struct Calls {
  int creations = 0;
  std::vector<std::wstring> progids;
  std::vector<std::wstring> arguments;
  std::vector<std::chrono::milliseconds> sleeps;
  std::atomic<int> alive{0};
};

class FakeDistiller final : public CountedObject<IDispatch, IServerProcess> {
 public:
  FakeDistiller(Behaviour& b, Calls& calls) : b_(b), calls_(calls) { ++calls_.alive; }

  HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return win::E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (!b_.knows_file_to_pdf) return win::DISP_E_UNKNOWNNAME;
    static constexpr MemberName kMembers[] = {{L"FileToPDF", 7}};
    return LookupDispIds(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    EXPECT_EQ(id, 7);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(params->cArgs, 3u);
    // Arguments arrive last first.
    for (int i = static_cast<int>(params->cArgs) - 1; i >= 0; --i) {
      calls_.arguments.push_back(BstrToWString(params->rgvarg[i].bstrVal));
    }
    if (FAILED(b_.invoke_result)) return b_.invoke_result;
    return VariantCopy(result, &b_.answer);
  }
  HRESULT GetProcessId(DWORD* pid) override { return *pid = *b_.pid, S_OK; }

 private:
  ~FakeDistiller() override { --calls_.alive; }

  void* FindInterface(REFIID iid) override {
    const bool dispatch_now = b_.has_dispatch && calls_.creations > b_.dispatch_after_attempts;
    if (iid == IID_IDispatch && dispatch_now) return static_cast<IDispatch*>(this);
    if (iid == IID_IServerProcess && b_.pid) return static_cast<IServerProcess*>(this);
    return nullptr;
  }

  Behaviour& b_;
  Calls& calls_;
};

struct Outcome {
  int code;
  std::string text;
};

class DistillTest : public kttest::RootTest {
 protected:
  Outcome Run(std::vector<const char*> args, std::chrono::milliseconds exit_limit = std::chrono::seconds(30)) {
    args.insert(args.begin(), "distill");
    std::ostringstream out;
    DistillEnvironment env;
    env.create = [this](std::wstring_view progid, IUnknown** object) -> HRESULT {
      calls_.progids.emplace_back(progid);
      if (b_.create_throws) throw std::runtime_error("boom");
      const HRESULT hr = progid == kDistillerProgId ? b_.create_result : b_.create_versioned_result;
      if (FAILED(hr)) return hr;
      ++calls_.creations;
      *object = static_cast<IDispatch*>(new FakeDistiller(b_, calls_));
      return S_OK;
    };
    env.sleep = [this](std::chrono::milliseconds pause) { calls_.sleeps.push_back(pause); };
    env.server_exit_limit = exit_limit;
    env.out = &out;
    const int code = DistillMain(static_cast<int>(args.size()), args.data(), env);
    EXPECT_EQ(calls_.alive, 0) << "every server reference is released";
    return {code, out.str()};
  }

  Behaviour b_;
  Calls calls_;
};

TEST_F(DistillTest, UsageWithFewerThanTwoArguments) {
  const std::string usage =
      "Not for use without Kestrune\n\nCommand line options:\n\n"
      "    distill inputfile.ps outputfile.pdf [joboptions]\n\n";
  for (auto args : {std::vector<const char*>{}, std::vector<const char*>{"in.ps"}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.text, usage);
  }
  EXPECT_TRUE(calls_.progids.empty());
}

TEST_F(DistillTest, SuccessPassesTheThreeTexts) {
  const Outcome o = Run({"in.ps", "out.pdf", "Standard"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(calls_.arguments, (std::vector<std::wstring>{L"in.ps", L"out.pdf", L"Standard"}));
}

TEST_F(DistillTest, MissingOrEmptyJobOptionsGiveAnEmptyText) {
  EXPECT_EQ(Run({"in.ps", "out.pdf"}).code, 0);
  EXPECT_EQ(Run({"in.ps", "out.pdf", ""}).code, 0);
  EXPECT_EQ(calls_.arguments, (std::vector<std::wstring>{L"in.ps", L"out.pdf", L"", L"in.ps", L"out.pdf", L""}));
}

TEST_F(DistillTest, AnswersOfTheMethodMapToExitCodes) {
  struct Case {
    Variant answer;
    int code;
    std::string text;
  };
  Case cases[] = {{Variant::I2(0), 6, "Error in parameters calling Distiller\n"},
                  {Variant::I2(-1), 7, "Error creating PDF\n"},
                  {Variant::I4(0xFFFF), 7, "Error creating PDF\n"},  // read as 16 bits
                  {Variant::I2(1), 0, ""},
                  {Variant::I4(42), 0, ""}};
  for (Case& c : cases) {
    b_.answer = c.answer;
    const Outcome o = Run({"in.ps", "out.pdf"});
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
  }
}

TEST_F(DistillTest, FailuresOfTheServerMapToExitCodes) {
  struct Case {
    const char* name;
    void (*setup)(Behaviour&);
    int code;
    std::string text;
  } cases[] = {
      {"invoke fails", [](Behaviour& b) { b.invoke_result = win::E_FAIL; }, 5,
       "Failure invoking FileToPDF on Distiller\n"},
      {"no member", [](Behaviour& b) { b.knows_file_to_pdf = false; }, 8, "Failed getting id's of names\n"},
      {"no process id", [](Behaviour& b) { b.pid.reset(); }, 10, "Unable to get distiller process id\n"},
      {"exception", [](Behaviour& b) { b.create_throws = true; }, 4, "Unknown exception\n"},
  };
  for (const Case& c : cases) {
    b_ = Behaviour();
    c.setup(b_);
    const Outcome o = Run({"in.ps", "out.pdf"});
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
  }
}

TEST_F(DistillTest, CreationFallsBackToTheVersionedProgId) {
  b_.create_result = win::REGDB_E_CLASSNOTREG;
  EXPECT_EQ(Run({"in.ps", "out.pdf"}).code, 0);
  EXPECT_EQ(calls_.progids, (std::vector<std::wstring>{kDistillerProgId, kDistillerProgIdVersioned}));
}

TEST_F(DistillTest, NoServerPrintsTheLow16BitsOfTheSecondFailure) {
  b_.create_result = win::E_FAIL;
  b_.create_versioned_result = win::REGDB_E_CLASSNOTREG;
  const Outcome o = Run({"in.ps", "out.pdf"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.text, "Error, couldn't start Distiller: 340\n");
}

TEST_F(DistillTest, NothingRegisteredInTheRootGivesCode2) {
  std::ostringstream out;
  DistillEnvironment env = DefaultDistillEnvironment();
  env.out = &out;
  const char* args[] = {"distill", "in.ps", "out.pdf"};
  EXPECT_EQ(DistillMain(3, args, env), 2);
  EXPECT_EQ(out.str(), "Error, couldn't start Distiller: 340\n");
}

TEST_F(DistillTest, NoDispatchIsRetried30TimesOneSecondApart) {
  b_.has_dispatch = false;
  const Outcome o = Run({"in.ps", "out.pdf"});
  EXPECT_EQ(o.code, 9);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "Unable to get IDispatch on Distiller";
  EXPECT_EQ(o.text, thirty);
  EXPECT_EQ(calls_.creations, 30);
  EXPECT_EQ(calls_.sleeps, std::vector<std::chrono::milliseconds>(29, std::chrono::milliseconds(1000)));
}

TEST_F(DistillTest, DispatchThatComesLateEndsTheRetries) {
  b_.dispatch_after_attempts = 3;
  EXPECT_EQ(Run({"in.ps", "out.pdf"}).code, 0);
  EXPECT_EQ(calls_.creations, 4);
  EXPECT_EQ(calls_.sleeps.size(), 3u);
}

TEST_F(DistillTest, ServerProcessThatIsGoneCannotBeOpened) {
  auto child = platform::Process::Start("/bin/true", {});
  ASSERT_NE(child, nullptr);
  const pid_t gone = child->Id();
  ASSERT_EQ(child->WaitForExit(10000), platform::Process::WaitResult::kExited);
  child.reset();
  b_.pid = static_cast<DWORD>(gone);
  const Outcome o = Run({"in.ps", "out.pdf"});
  EXPECT_EQ(o.code, 12);
  EXPECT_EQ(o.text, "Unable to get process handle 87\n");
}

TEST_F(DistillTest, ServerProcessIdIsTakenWhole) {
  // A server id above the system's highest whose low 16 bits name this very
  // process: cut to 16 bits it would pass for an in-process server.
  std::ifstream limit_file("/proc/sys/kernel/pid_max");
  long pid_max = 0;
  limit_file >> pid_max;
  const DWORD own = static_cast<DWORD>(getpid());
  if (pid_max <= 0 || own > 0xFFFF) GTEST_SKIP() << "needs a process id below 65536";
  b_.pid = ((static_cast<DWORD>(pid_max) >> 16) + 1) << 16 | own;
  const Outcome o = Run({"in.ps", "out.pdf"});
  EXPECT_EQ(o.code, 12);
  EXPECT_EQ(o.text, "Unable to get process handle 87\n");
}

TEST_F(DistillTest, ServerProcessMustEndAfterRelease) {
  auto server = platform::Process::Start("/bin/sleep", {"0.2"});
  ASSERT_NE(server, nullptr);
  b_.pid = static_cast<DWORD>(server->Id());
  Outcome o = Run({"in.ps", "out.pdf"}, std::chrono::milliseconds(20));
  EXPECT_EQ(o.code, 11);
  EXPECT_EQ(o.text, "Timeout waiting for Distiller to close\n");
  // The same server ending within the limit is a success.
  o = Run({"in.ps", "out.pdf"}, std::chrono::seconds(10));
  EXPECT_EQ(o.code, 0);
}

TEST(ServerProcessTest, ArgumentsAreChecked) {
  DWORD pid;
  EXPECT_EQ(GetServerProcessId(nullptr, &pid), win::E_INVALIDARG);
  EXPECT_EQ(GetServerProcessId(reinterpret_cast<IUnknown*>(&pid), nullptr), win::E_POINTER);
}

TEST(DistillerLogPathTest, ReplacesTheExtensionOfTheFileName) {
  EXPECT_EQ(DistillerLogPath(L"/out/a.pdf"), L"/out/a.LOG");
  EXPECT_EQ(DistillerLogPath(L"/out/a.b.PDF"), L"/out/a.b.LOG");
  EXPECT_EQ(DistillerLogPath(L"/out.d/a"), L"");
  EXPECT_EQ(DistillerLogPath(L"a"), L"");
  EXPECT_EQ(DistillerLogPath(L"a.pdf"), L"a.LOG");
}

}  // namespace
