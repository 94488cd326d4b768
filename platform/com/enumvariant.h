// IEnumVARIANT: the walk over a collection that automation hands out for
// For Each. A collection answers the member DISPID_NEWENUM (called as a
// method or read as a property, without arguments) with an IUnknown of a
// fresh enumerator.
//
// Rules, as COM's:
//   - Next(count, items, fetched) fills up to count VARIANTs (the caller
//     clears them) and returns S_OK when all count were filled, S_FALSE when
//     fewer were (the end of the collection); fetched may be null only when
//     count is 1.
//   - Skip passes over items (S_FALSE past the end), Reset starts again,
//     Clone gives an enumerator at the same position.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {

// {00020404-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumVARIANT{0x00020404, 0x0000, 0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr DISPID DISPID_NEWENUM = -4;

class IEnumVARIANT : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

}  // namespace platform::com
