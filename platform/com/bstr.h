// BSTR: the length-prefixed string of automation.
//
// A BSTR points at the first character of a NUL-terminated wide string whose
// byte length is stored in the four bytes before it, so it may hold embedded
// NULs. A null BSTR (nullptr) is a different value from an allocated empty
// one: callers that care (the job object's properties) keep the two apart;
// most readers treat null as "".
//
// Characters are wchar_t (the system's text type), not UTF-16 units. Every
// BSTR is allocated with SysAlloc* and freed with SysFreeString, from any
// module: all modules share the process's allocator, and the layout is fixed
// here.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/types.h"

namespace platform::com {

using OLECHAR = wchar_t;
using BSTR = OLECHAR*;

// A copy of the NUL-terminated text (null text gives a null BSTR). Stops at
// the first NUL by definition. Null on allocation failure.
BSTR SysAllocString(const OLECHAR* text);
// A string of exactly length characters copied from text (embedded NULs
// kept); with null text the characters are left zero. Null on failure.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Frees a BSTR; null is allowed.
void SysFreeString(BSTR text);
// Length in characters / in bytes; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Conveniences at the edge between BSTR and std::wstring.
// The whole string (embedded NULs kept) as a BSTR; null on failure.
BSTR AllocBstr(std::wstring_view text);
// The whole string; "" for null.
std::wstring BstrToWString(BSTR text);
// Copy of a BSTR with the same length (null stays null). Sets *failed on an
// allocation failure when given.
BSTR CopyBstr(BSTR text, bool* failed = nullptr);

// Owns one BSTR (null by default) and frees it when it goes.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text) : s_(AllocBstr(text)) {}
  explicit Bstr(const wchar_t* text) : s_(SysAllocString(text)) {}
  Bstr(const Bstr& other) : s_(CopyBstr(other.s_)) {}
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  // Takes ownership of an allocated BSTR.
  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }

  BSTR Get() const { return s_; }
  bool IsNull() const { return s_ == nullptr; }
  UINT Length() const { return SysStringLen(s_); }
  std::wstring Str() const { return BstrToWString(s_); }

  // Frees the held string and returns the slot for an out-argument.
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  BSTR Detach() { return std::exchange(s_, nullptr); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace platform::com
