// VARIANT: the tagged value of automation, and its conversions.
//
// The kinds the system uses are empty, null, the integers, single and double,
// currency, DATE, BSTR, VARIANT_BOOL, error codes, IDispatch/IUnknown, and
// VT_BYREF|VT_VARIANT (a reference to another VARIANT, how scripts pass
// by-reference arguments). Arrays are not offered.
//
// Ownership: a VARIANT holding VT_BSTR owns its string, VT_DISPATCH and
// VT_UNKNOWN own one reference; VariantClear releases them. A VT_BYREF
// variant owns nothing.
//
// VariantChangeType follows the automation conversion rules for the US
// English locale:
//   - empty converts to 0, "", false, date 0; null converts only to null or
//     empty (anything else: DISP_E_TYPEMISMATCH);
//   - floating point to integer rounds half to even (2.5 -> 2, 3.5 -> 4);
//     out of range gives DISP_E_OVERFLOW;
//   - booleans are -1 / 0 as numbers; any non-zero number is VARIANT_TRUE;
//     to text they are "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL;
//   - text to number accepts surrounding blanks, a sign, "," thousands
//     separators, a "." fraction, an exponent and "&H"/"&O" prefixes;
//     text to boolean accepts "True"/"False" in any case or a number; text
//     that does not parse gives DISP_E_TYPEMISMATCH;
//   - numbers to text: integers in decimal, doubles with up to 15
//     significant digits and singles with 7 ("0.1", "1E+20", "1.5E-07");
//   - dates to text as "M/D/YYYY h:mm:ss AM" (date part left out when it is
//     day 0, time part when it is midnight); text to date accepts those forms
//     and ISO "YYYY-MM-DD[ hh:mm[:ss]]";
//   - a dispatch object converts through its default member (DISPID_VALUE
//     property get) unless VARIANT_NOVALUEPROP is given.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"

namespace platform::com {

class IDispatch;

using VARTYPE = std::uint16_t;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit integer scaled by 10,000.
struct CY {
  LONGLONG int64 = 0;
};

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  WORD wReserved1 = 0;
  WORD wReserved2 = 0;
  WORD wReserved3 = 0;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    char cVal;
    BYTE bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    VARIANT* pvarVal;  // VT_BYREF | VT_VARIANT
    void* byref;       // any other VT_BYREF
  };
  VARIANT() : llVal(0) {}
};
// Like the Windows layout: 8 bytes of tag and padding, then the value.
static_assert(sizeof(VARIANT) == 16);

// VariantChangeType flags.
inline constexpr WORD VARIANT_NOVALUEPROP = 0x01;
inline constexpr WORD VARIANT_ALPHABOOL = 0x02;
inline constexpr WORD VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr WORD VARIANT_LOCALBOOL = 0x10;

// Sets vt to VT_EMPTY without freeing anything (for raw memory).
void VariantInit(VARIANT* v);
// Frees what v owns and makes it VT_EMPTY. DISP_E_BADVARTYPE for an unknown
// type (v is left unchanged then).
[[nodiscard]] HRESULT VariantClear(VARIANT* v);
// Clears dest, then makes it an owning copy of src (string copied, interface
// AddRef'd). A VT_BYREF src is copied as the reference.
[[nodiscard]] HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a VT_BYREF src is dereferenced first.
[[nodiscard]] HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src (dereferenced when VT_BYREF) to type vt into dest (which may
// be src itself; dest is cleared first only on success). Errors as above;
// on failure dest is left as it was.
[[nodiscard]] HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt);

// The type with VT_BYREF resolved: the type of the value actually held.
VARTYPE ValueType(const VARIANT& v);

// An owning VARIANT that clears itself.
class Variant : public VARIANT {
 public:
  Variant() = default;
  // A copy of a value of unknown type leaves the Variant empty, the one
  // answer a constructor can give; clearing one cannot fail, since only a
  // copy or a checked call puts a value in.
  Variant(const Variant& other) : VARIANT() { (void)VariantCopy(this, &other); }
  Variant(const VARIANT& other) : VARIANT() { (void)VariantCopy(this, &other); }
  Variant(Variant&& other) noexcept : VARIANT(other) { other.vt = VT_EMPTY; }
  Variant& operator=(const Variant& other) {
    if (this != &other) (void)VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      (void)VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      other.vt = VT_EMPTY;
    }
    return *this;
  }
  ~Variant() { (void)VariantClear(this); }

  static Variant Null();
  static Variant I2(SHORT value);
  static Variant I4(LONG value);
  static Variant R8(double value);
  static Variant Date(DATE value);
  static Variant Bool(bool value);
  // A VT_BOOL holding exactly the given 16 bits (1 stays 1).
  static Variant BoolBits(VARIANT_BOOL value);
  // A VT_BSTR owning a copy of the text (embedded NULs kept).
  static Variant String(std::wstring_view text);
  // A VT_BSTR holding a null BSTR.
  static Variant NullString();
  // A VT_BSTR that takes ownership of s.
  static Variant AdoptBstr(BSTR s);
  // A VT_DISPATCH holding a new reference (null allowed).
  static Variant Dispatch(IDispatch* object);
  static Variant Error(SCODE code);
  // VT_BYREF | VT_VARIANT referring to target (not owned).
  static Variant RefTo(VARIANT* target);

  // Gives the value to the caller: this becomes empty.
  VARIANT Detach() {
    VARIANT v = *this;
    vt = VT_EMPTY;
    return v;
  }
};

// Converting readers for callers that only want a value: convert a copy of v
// and store it, returning the HRESULT of the conversion.
[[nodiscard]] HRESULT VariantToLong(const VARIANT& v, LONG* out);
[[nodiscard]] HRESULT VariantToDouble(const VARIANT& v, double* out);
[[nodiscard]] HRESULT VariantToBool(const VARIANT& v, bool* out);
[[nodiscard]] HRESULT VariantToWString(const VARIANT& v, std::wstring* out,
                                       WORD flags = VARIANT_ALPHABOOL);

}  // namespace platform::com
