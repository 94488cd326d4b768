// IUnknown: reference counting and interface discovery, and ComPtr, the
// owning smart pointer every caller uses to hold an interface.
//
// Rules, as COM's:
//   - AddRef/Release return the new count (for diagnostics only).
//   - QueryInterface(iid, &p) sets p and adds a reference on success; on
//     failure it sets p to null and returns E_NOINTERFACE (E_POINTER for a
//     null out pointer). Asking any interface of an object for IUnknown gives
//     the same pointer (object identity).
//   - An out-argument interface pointer is owned by the caller.
#pragma once

#include <utility>

#include "platform/com/types.h"

namespace platform::com {

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000,
                                  {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Objects die through Release only.
  ~IUnknown() = default;
};

// Holds one reference to an interface; releases it when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adds a reference to p (null allowed).
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already owns (no AddRef).
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the held reference and returns the slot for an out-argument:
  // CoCreateInstance(..., ptr.PutVoid()).
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Gives the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  // QueryInterface into another smart pointer.
  template <typename U>
  HRESULT As(REFIID iid, ComPtr<U>* other) const {
    if (!p_) return win::E_POINTER;
    return p_->QueryInterface(iid, other->PutVoid());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace platform::com
