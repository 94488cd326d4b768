/*
 * Checks the COM-style activation layer: braced class IDs are formatted and parsed, program IDs
 * are resolved through registry keys under the classes root, and objects are created from the
 * module named by a class's InprocServer32 key. RegisterTestClass writes both keys a lookup needs.
 * Each creation test fills the registry first, then calls CreateObject or CoCreateInstance and
 * compares the HRESULT. The fixture holds an Apartment, because creation outside one is refused.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/temp_root.h"

namespace {

using namespace platform::com;
using platform::registry::Hive;
using platform::registry::Key;

// {0B0C1D2E-3F40-4152-8364-758697A8B9CA}: a class no server provides.
constexpr CLSID kTestClass{0x0B0C1D2E, 0x3F40, 0x4152, {0x83, 0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, 0xCA}};

class Activation : public kttest::RootTest {
 protected:
  // Registers kTestClass as "kt.test" served by module_path.
  void RegisterTestClass(const std::string& module_path) {
    Key key;
    // The program ID's key holds the class ID text in its value with the empty name, which is
    // where CLSIDFromProgID reads it.
    ASSERT_EQ(Key::Create(Hive::ClassesRoot, L"kt.test\\CLSID", &key), 0u);
    ASSERT_EQ(key.SetString(L"", GuidToString(kTestClass)), 0u);
    ASSERT_EQ(Key::Create(Hive::ClassesRoot,
                          L"CLSID\\" + GuidToString(kTestClass) + L"\\InprocServer32", &key),
              0u);
    // Each byte of the path becomes one wide character.
    ASSERT_EQ(key.SetString(L"", std::wstring(module_path.begin(), module_path.end())), 0u);
  }

  // Held for the fixture's lifetime so every test body runs inside an apartment.
  Apartment apartment_;
};

TEST(Guid, FormatsAndParsesTheBracedForm) {
  EXPECT_EQ(GuidToString(kTestClass), L"{0B0C1D2E-3F40-4152-8364-758697A8B9CA}");
  EXPECT_EQ(GuidFromString(L"{0b0c1d2e-3f40-4152-8364-758697a8b9ca}"), kTestClass);
  // Each rejected form breaks one rule: empty, no braces, one digit short, trailing text, a wrong
  // separator, a non-hex digit.
  for (const wchar_t* bad : {L"", L"0B0C1D2E-3F40-4152-8364-758697A8B9CA",
                             L"{0B0C1D2E-3F40-4152-8364-758697A8B9C}",
                             L"{0B0C1D2E-3F40-4152-8364-758697A8B9CA}x",
                             L"{0B0C1D2E+3F40-4152-8364-758697A8B9CA}",
                             L"{0B0C1D2E-3F40-4152-8364-758697A8B9CG}"})
    EXPECT_FALSE(GuidFromString(bad).has_value()) << bad;
}

TEST_F(Activation, UnregisteredClassIsNotRegistered) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(L"kt.nothing", &clsid), win::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(L"", &clsid), win::CO_E_CLASSSTRING);
  // Seeded non-null so the test can see CreateObject clear the out pointer when it fails.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateObject(L"kt.nothing", IID_IUnknown, &object), win::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            win::REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, MalformedRegisteredClsidIsABadClassString) {
  Key key;
  ASSERT_EQ(Key::Create(Hive::ClassesRoot, L"kt.bad\\CLSID", &key), 0u);
  ASSERT_EQ(key.SetString(L"", L"not a guid"), 0u);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(L"kt.bad", &clsid), win::CO_E_CLASSSTRING);
}

// Three failures, each with its own HRESULT: no file, a file that is no library, and a library
// that loads but is no server.
TEST_F(Activation, ModuleFailuresAreReported) {
  void* object = nullptr;
  RegisterTestClass(root_.File("missing.so"));
  EXPECT_EQ(CreateObject(L"kt.test", IID_IUnknown, &object),
            win::HRESULT_FROM_WIN32(win::ERROR_MOD_NOT_FOUND));

  kttest::WriteFileBytes(root_.File("garbage.so"), "not a library");
  RegisterTestClass(root_.File("garbage.so"));
  EXPECT_EQ(CreateObject(L"kt.test", IID_IUnknown, &object),
            win::HRESULT_FROM_WIN32(win::ERROR_BAD_EXE_FORMAT));

  // A real library that is no server: the C library's maths module.
  const std::string libm = ModulePathOf(dlsym(RTLD_DEFAULT, "cos"));
  // An empty path means the module holding cos was not found, so the test stops.
  ASSERT_FALSE(libm.empty());
  RegisterTestClass(libm);
  EXPECT_EQ(CreateObject(L"kt.test", IID_IUnknown, &object), CO_E_ERRORINDLL);
  EXPECT_EQ(RegisterServer(libm), CO_E_ERRORINDLL);
  EXPECT_EQ(object, nullptr);
}

TEST(Apartments, CreatingNeedsAnApartment) {
  kttest::TempRoot root;
  EXPECT_FALSE(InApartment());
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            win::CO_E_NOTINITIALIZED);
  // Initialization is counted: the second call returns S_FALSE, and it takes two CoUninitialize
  // calls to leave the apartment.
  EXPECT_EQ(CoInitialize(), S_OK);
  EXPECT_EQ(CoInitialize(), S_FALSE);
  CoUninitialize();
  EXPECT_TRUE(InApartment());
  CoUninitialize();
  EXPECT_FALSE(InApartment());
  {
    // The guard enters an apartment when constructed, reports that call's result, and leaves at
    // the end of the block.
    Apartment apartment;
    EXPECT_EQ(apartment.result(), S_OK);
    EXPECT_TRUE(InApartment());
  }
  EXPECT_FALSE(InApartment());
}

}  // namespace
