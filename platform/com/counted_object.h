// CountedObject: IUnknown for an object that lives on the heap and
// implements the interfaces Identity, Others... (each derived from IUnknown).
//
// The object starts with one reference, its creator's; the Release that
// drops the last one deletes it through its virtual destructor. The count is
// atomic, so references may be taken and dropped on any thread.
//
// QueryInterface keeps the rules of unknown.h. IID_IUnknown is answered here,
// always by the first interface, Identity: object identity is the base's
// invariant, not each subclass's. The object only says which of its
// interfaces answers any other IID:
//
//   class Server final : public CountedObject<IDispatch, IServerProcess> {
//     void* FindInterface(REFIID iid) override {
//       if (iid == IID_IDispatch) return static_cast<IDispatch*>(this);
//       if (iid == IID_IServerProcess) return static_cast<IServerProcess*>(this);
//       return nullptr;
//     }
//     ...
//   };
#pragma once

#include <atomic>

#include "platform/com/types.h"
#include "platform/com/unknown.h"

namespace platform::com {

template <typename Identity, typename... Others>
class CountedObject : public Identity, public Others... {
 public:
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return win::E_POINTER;
    *object = iid == IID_IUnknown ? Unknown() : FindInterface(iid);
    if (*object == nullptr) return win::E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  CountedObject() = default;
  virtual ~CountedObject() = default;

  // The pointer to the interface that answers iid, as the caller is to see
  // it; null when the object has none. Never asked for IID_IUnknown.
  virtual void* FindInterface(REFIID iid) = 0;

 private:
  // The one IUnknown of the object, whichever interface is asked.
  IUnknown* Unknown() { return static_cast<Identity*>(this); }

  std::atomic<ULONG> refs_{1};
};

}  // namespace platform::com
