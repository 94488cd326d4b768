#include "platform/com/counted_object.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::com;

// Two interfaces of one object, so that identity across them shows, and
// one it does not have.
const IID kIidFirst{0x1, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 1}};
const IID kIidSecond{0x2, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 2}};
const IID kIidOther{0x3, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 3}};

class IFirst : public IUnknown {
 protected:
  ~IFirst() = default;
};
class ISecond : public IUnknown {
 protected:
  ~ISecond() = default;
};

class Object final : public CountedObject<IFirst, ISecond> {
 public:
  explicit Object(bool* deleted) : deleted_(deleted) {}

 private:
  ~Object() override { *deleted_ = true; }

  void* FindInterface(REFIID iid) override {
    if (iid == IID_IUnknown || iid == kIidFirst) return static_cast<IFirst*>(this);
    if (iid == kIidSecond) return static_cast<ISecond*>(this);
    return nullptr;
  }

  bool* deleted_;
};

TEST(CountedObject, CountsEveryInterfaceAsOneObjectAndDiesWithTheLastRelease) {
  bool deleted = false;
  auto* object = new Object(&deleted);
  IFirst* first = object;

  void* second = nullptr;
  ASSERT_EQ(first->QueryInterface(kIidSecond, &second), S_OK);
  EXPECT_EQ(second, static_cast<ISecond*>(object));
  void* identity_of_first = nullptr;
  void* identity_of_second = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, &identity_of_first), S_OK);
  ASSERT_EQ(static_cast<ISecond*>(second)->QueryInterface(IID_IUnknown, &identity_of_second), S_OK);
  EXPECT_EQ(identity_of_first, identity_of_second) << "one IUnknown, whichever interface is asked";
  EXPECT_EQ(first->AddRef(), 5u) << "the creator's reference and the three answers";

  void* none = &deleted;
  EXPECT_EQ(first->QueryInterface(kIidOther, &none), win::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(first->QueryInterface(kIidFirst, nullptr), win::E_POINTER);

  // Released through either interface, the count is the object's.
  EXPECT_EQ(static_cast<ISecond*>(second)->Release(), 4u);
  EXPECT_EQ(static_cast<IUnknown*>(identity_of_first)->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(identity_of_second)->Release(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_TRUE(deleted);
}

}  // namespace
