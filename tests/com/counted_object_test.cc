/*
 * Checks CountedObject, the base that gives one object several interfaces with a single reference
 * count. A hand-made Object answers two interfaces through FindInterface, and the first test
 * traces QueryInterface, AddRef and Release across them down to deletion. The parameterized test
 * registers each shipped server module, creates its object, and checks that asking any listed
 * interface for IUnknown returns the pointer the object was created with.
 */
#include "platform/com/counted_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distill/gsdistiller.h"
#include "distill/pdfdistiller.h"
#include "distill/serverprocess.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch.h"
#include "platform/vbscript/activescript.h"
#include "tests/support/temp_root.h"

namespace {

using namespace platform::com;

// Two interfaces of one object, so that identity across them shows, and
// one it does not have.
const IID kIidFirst{0x1, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 1}};
const IID kIidSecond{0x2, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 2}};
// Object never answers this one, so it exercises the E_NOINTERFACE path.
const IID kIidOther{0x3, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 3}};

// The protected destructors keep callers from deleting the object through an interface pointer.
class IFirst : public IUnknown {
 protected:
  ~IFirst() = default;
};
class ISecond : public IUnknown {
 protected:
  ~ISecond() = default;
};

// The destructor is private, so outside code cannot delete the object directly; it records its end
// by setting the caller's flag.
class Object final : public CountedObject<IFirst, ISecond> {
 public:
  explicit Object(bool* deleted) : deleted_(deleted) {}

 private:
  ~Object() override { *deleted_ = true; }

  // Lists only the two own interfaces; IUnknown is answered by the base, as the identity checks
  // below show.
  void* FindInterface(REFIID iid) override {
    if (iid == kIidFirst) return static_cast<IFirst*>(this);
    if (iid == kIidSecond) return static_cast<ISecond*>(this);
    return nullptr;
  }

  bool* deleted_;
};

TEST(CountedObject, CountsEveryInterfaceAsOneObjectAndDiesWithTheLastRelease) {
  bool deleted = false;
  // The count starts at 1, the creator's reference.
  auto* object = new Object(&deleted);
  IFirst* first = object;

  void* second = nullptr;
  ASSERT_EQ(first->QueryInterface(kIidSecond, &second), S_OK);
  EXPECT_EQ(second, static_cast<ISecond*>(object));
  void* identity_of_first = nullptr;
  void* identity_of_second = nullptr;
  // Each successful query adds a reference: the ISecond answer and the two IUnknown answers bring
  // the count to 4, so the AddRef below returns 5.
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, &identity_of_first), S_OK);
  ASSERT_EQ(static_cast<ISecond*>(second)->QueryInterface(IID_IUnknown, &identity_of_second), S_OK);
  EXPECT_EQ(identity_of_first, identity_of_second) << "one IUnknown, whichever interface is asked";
  EXPECT_EQ(first->AddRef(), 5u) << "the creator's reference and the three answers";

  // Seeded non-null so the test can see a failed query clear the out pointer.
  void* none = &deleted;
  EXPECT_EQ(first->QueryInterface(kIidOther, &none), win::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A null out pointer is rejected with E_POINTER.
  EXPECT_EQ(first->QueryInterface(kIidFirst, nullptr), win::E_POINTER);

  // Released through either interface, the count is the object's.
  EXPECT_EQ(static_cast<ISecond*>(second)->Release(), 4u);
  // The count falls from 5 through whichever interface is used; the object survives at 1 and is
  // deleted only when it reaches 0.
  EXPECT_EQ(static_cast<IUnknown*>(identity_of_first)->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(identity_of_second)->Release(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_TRUE(deleted);
}

// The shipped servers' objects, as their modules build them: whichever of
// its interfaces is asked for IUnknown, an object gives one pointer.
struct ShippedServer {
  const char* name;
  // Called when the test runs to get the path of the module to register.
  std::string (*module)();
  CLSID clsid;
  // Each is queried on the created object and compared for identity.
  std::vector<IID> interfaces;
  // Rows that set this are skipped when GhostscriptPath is empty.
  bool needs_ghostscript;
};

// Names the row in the test's output.
void PrintTo(const ShippedServer& server, std::ostream* out) { *out << server.name; }

class ShippedServerIdentity : public kttest::RootTest,
                              public ::testing::WithParamInterface<ShippedServer> {
 protected:
  // Creation needs an apartment, held for each test's lifetime.
  Apartment apartment_;
};

TEST_P(ShippedServerIdentity, EveryInterfaceGivesOneIUnknown) {
  const ShippedServer& server = GetParam();
  if (server.needs_ghostscript && GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
  // Registration must come first: CoCreateInstance finds the module through the registered class.
  ASSERT_EQ(RegisterServer(server.module()), S_OK) << server.module();
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(server.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
            S_OK);
  for (const IID& iid : server.interfaces) {
    SCOPED_TRACE(GuidToString(iid).c_str());
    ComPtr<IUnknown> asked;
    ASSERT_EQ(object->QueryInterface(iid, asked.PutVoid()), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(asked->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    // The IUnknown from any interface must equal the one CoCreateInstance returned.
    EXPECT_EQ(identity.Get(), object.Get());
  }
}

// The lambda names each instance after its row, so the runs show as VBScript and PdfDistiller.
INSTANTIATE_TEST_SUITE_P(
    Servers, ShippedServerIdentity,
    ::testing::Values(ShippedServer{"VBScript", &VBScriptServerPath, CLSID_VBScript,
                                    {IID_IActiveScript, IID_IActiveScriptParse}, false},
                      ShippedServer{"PdfDistiller", &PdfDistillerServerPath, CLSID_GsDistiller,
                                    {IID_IDispatch, IID_IServerProcess}, true}),
    [](const ::testing::TestParamInfo<ShippedServer>& info) { return info.param.name; });

}  // namespace
