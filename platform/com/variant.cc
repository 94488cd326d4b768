/*
 * Implements VARIANT copying, clearing and type conversion in the automation style. Every
 * conversion first resolves VT_BYREF chains into a borrowed plain value. Convert then picks a
 * path: a same-type copy, an object's default member, text formatting, the True/False and date
 * text parsers, or a numeric route through Number. That numeric route keeps integers exact and
 * currency scaled until NumberTo range-checks them into the target. VariantChangeType converts
 * into a fresh variant and only then clears dest.
 */
#include "platform/com/variant.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <regex>

#include "platform/com/dispatch.h"
#include "platform/com/oledate.h"

namespace platform::com {

namespace {

using win::DISP_E_BADVARTYPE;
using win::DISP_E_OVERFLOW;
using win::DISP_E_TYPEMISMATCH;
using win::E_OUTOFMEMORY;

// Types outside this set, such as arrays or VT_VARIANT by value, are rejected by the callers as
// DISP_E_BADVARTYPE.
bool IsValidScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8:
    case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR:
    case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsValidType(VARTYPE vt) {
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (IsValidScalarType(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return IsValidScalarType(vt);
}

// The value a variant holds, with every VT_BYREF followed. The result may
// borrow pointers (strings, interfaces) from the referenced storage; it is
// never cleared.
HRESULT Resolve(const VARIANT* src, VARIANT* out) {
  // Follows nested VT_BYREF|VT_VARIANT links. A null link or more than 16 hops gives
  // DISP_E_BADVARTYPE, which also stops a cycle of references.
  for (int depth = 0; src->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (!src->pvarVal || depth > 16) return DISP_E_BADVARTYPE;
    src = src->pvarVal;
  }
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (!(src->vt & VT_BYREF)) {
    *out = *src;
    return S_OK;
  }
  if (!src->byref) return win::E_POINTER;
  VARIANT v;
  v.vt = src->vt & ~VT_BYREF;
  const void* p = src->byref;
  // Copies the referenced value by its width only, so signed and unsigned types, VT_BOOL and the
  // floating types each share one integer read of the same size.
  switch (v.vt) {
    case VT_I1: case VT_UI1: v.bVal = *static_cast<const BYTE*>(p); break;
    case VT_I2: case VT_UI2: case VT_BOOL: v.uiVal = *static_cast<const USHORT*>(p); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4:
      v.ulVal = *static_cast<const ULONG*>(p);
      break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE:
      v.ullVal = *static_cast<const ULONGLONG*>(p);
      break;
    case VT_BSTR: v.bstrVal = *static_cast<BSTR const*>(p); break;
    case VT_DISPATCH: v.pdispVal = *static_cast<IDispatch* const*>(p); break;
    case VT_UNKNOWN: v.punkVal = *static_cast<IUnknown* const*>(p); break;
    default: return DISP_E_BADVARTYPE;
  }
  *out = v;
  return S_OK;
}

// ---- Numbers ---------------------------------------------------------------

// A numeric value on its way between types: exact integers stay integers,
// currency keeps its scale, everything else is a double.
struct Number {
  enum Kind { kInt, kReal, kCurrency } kind = kInt;
  long long i = 0;  // kInt: the value; kCurrency: value * 10000
  double d = 0;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// "&H" / "&O" literals: up to 4 hex digits are a 16-bit value, up to 8 a
// 32-bit one (so "&HFFFF" is -1), as the language's literals are.
bool ParseRadix(std::wstring_view s, Number* n) {
  // Trace: "&HFFFF" has 4 digits and becomes the 16-bit -1, "&H10000" needs 5 digits and stays
  // 65536, and "&HFFFFFFFF" becomes the 32-bit -1. Octal allows up to 6 digits, so "&O177777" is
  // -1. A value above 32 bits, or a digit outside the radix, fails.
  if (s.size() < 3 || s[0] != L'&') return false;
  int radix = 0;
  if (s[1] == L'h' || s[1] == L'H') radix = 16;
  else if (s[1] == L'o' || s[1] == L'O') radix = 8;
  else return false;
  unsigned long long v = 0;
  std::size_t digits = 0;
  for (wchar_t c : s.substr(2)) {
    int d = -1;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (radix == 16 && c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (radix == 16 && c >= L'A' && c <= L'F') d = c - L'A' + 10;
    if (d < 0 || d >= radix) return false;
    v = v * radix + d;
    if (++digits > 22 || v > 0xFFFFFFFFull) return false;
  }
  n->kind = Number::kInt;
  if (v <= 0xFFFF && ((radix == 16 && digits <= 4) || (radix == 8 && v <= 0xFFFF && digits <= 6)))
    n->i = static_cast<SHORT>(v);
  else
    n->i = static_cast<LONG>(static_cast<ULONG>(v));
  return true;
}

// Decimal text: [sign] digits with "," separators [. digits] [E|D [sign] digits].
bool ParseDecimal(std::wstring_view s, Number* n) {
  // Builds an ASCII copy for the C library: separators are dropped and D becomes e, so "1,234.5"
  // becomes "1234.5" and "1D3" becomes "1e3".
  std::string clean;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) clean += static_cast<char>(s[i++]);
  bool digits = false, fraction = false, exponent = false;
  for (; i < s.size(); ++i) {
    wchar_t c = s[i];
    if (c >= L'0' && c <= L'9') {
      clean += static_cast<char>(c);
      digits = true;
    } else if (c == L',' && !fraction && digits) {
      continue;
    } else if (c == L'.' && !fraction) {
      clean += '.';
      fraction = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == L'e' || s[i] == L'E' || s[i] == L'd' || s[i] == L'D')) {
    clean += 'e';
    ++i;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) clean += static_cast<char>(s[i++]);
    bool exp_digits = false;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
      clean += static_cast<char>(s[i]);
      exp_digits = true;
    }
    if (!exp_digits) return false;
    exponent = true;
  }
  if (i != s.size()) return false;
  // Text with no point or exponent stays an exact integer unless strtoll overflows. In that case
  // it is read as a double, so "99999999999999999999" becomes kReal 1E+20.
  if (!fraction && !exponent) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(clean.c_str(), &end, 10);
    if (errno == 0 && *end == '\0') {
      n->kind = Number::kInt;
      n->i = v;
      return true;
    }
  }
  n->kind = Number::kReal;
  n->d = std::strtod(clean.c_str(), nullptr);
  return true;
}

HRESULT ParseNumber(BSTR text, Number* n) {
  // A null BSTR reads as empty text, which neither parser accepts, so empty or blank strings give
  // DISP_E_TYPEMISMATCH.
  std::wstring_view s = Trim(std::wstring_view(text ? text : L"", SysStringLen(text)));
  if (ParseRadix(s, n) || ParseDecimal(s, n)) return S_OK;
  return DISP_E_TYPEMISMATCH;
}

bool ParseDateText(BSTR text, DATE* date);

HRESULT ToNumber(const VARIANT& v, Number* n) {
  switch (v.vt) {
    // n arrives as kInt, so the integer cases set only i; VT_EMPTY counts as 0 and True as -1.
    case VT_EMPTY: n->i = 0; return S_OK;
    case VT_I1: n->i = static_cast<signed char>(v.cVal); return S_OK;
    case VT_UI1: n->i = v.bVal; return S_OK;
    case VT_I2: n->i = v.iVal; return S_OK;
    case VT_UI2: n->i = v.uiVal; return S_OK;
    case VT_BOOL: n->i = v.boolVal; return S_OK;
    case VT_I4: case VT_INT: n->i = v.lVal; return S_OK;
    case VT_UI4: case VT_UINT: n->i = v.ulVal; return S_OK;
    case VT_I8: n->i = v.llVal; return S_OK;
    // Values above the signed 64-bit maximum fall back to a double and may lose low digits.
    case VT_UI8:
      if (v.ullVal <= static_cast<ULONGLONG>(std::numeric_limits<long long>::max())) {
        n->i = static_cast<long long>(v.ullVal);
      } else {
        n->kind = Number::kReal;
        n->d = static_cast<double>(v.ullVal);
      }
      return S_OK;
    case VT_R4: n->kind = Number::kReal; n->d = v.fltVal; return S_OK;
    case VT_R8: n->kind = Number::kReal; n->d = v.dblVal; return S_OK;
    case VT_DATE: n->kind = Number::kReal; n->d = v.date; return S_OK;
    case VT_CY: n->kind = Number::kCurrency; n->i = v.cyVal.int64; return S_OK;
    case VT_BSTR: return ParseNumber(v.bstrVal, n);
    default: return DISP_E_TYPEMISMATCH;
  }
}

double AsDouble(const Number& n) {
  switch (n.kind) {
    case Number::kInt: return static_cast<double>(n.i);
    case Number::kCurrency: return static_cast<double>(n.i) / 10000.0;
    default: return n.d;
  }
}

// Rounds half to even, the rule of every automation conversion to integers.
long long RoundCurrency(long long scaled) {
  // Trace: 25000 (2.5) rounds to 2 and 35000 (3.5) rounds to 4. For -35000, q is -3 and r is
  // -5000, and because -3 is odd the result rounds to -4.
  long long q = scaled / 10000, r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

// Integers and currency are range-checked exactly. Doubles are rounded with nearbyint, which under
// the default rounding mode also takes halves to even, so 2.5 becomes 2. NaN counts as overflow.
HRESULT ToInteger(const Number& n, long double lo, long double hi, long long* out) {
  if (n.kind == Number::kInt || n.kind == Number::kCurrency) {
    long long v = n.kind == Number::kInt ? n.i : RoundCurrency(n.i);
    if (v < lo || v > hi) return DISP_E_OVERFLOW;
    *out = v;
    return S_OK;
  }
  if (std::isnan(n.d)) return DISP_E_OVERFLOW;
  long double r = std::nearbyint(static_cast<long double>(n.d));
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  *out = static_cast<long long>(r);
  return S_OK;
}

HRESULT ToUnsigned64(const Number& n, ULONGLONG* out) {
  if (n.kind == Number::kReal) {
    if (std::isnan(n.d)) return DISP_E_OVERFLOW;
    long double r = std::nearbyint(static_cast<long double>(n.d));
    if (r < 0 || r >= 18446744073709551616.0L) return DISP_E_OVERFLOW;
    *out = static_cast<ULONGLONG>(r);
    return S_OK;
  }
  long long v = n.kind == Number::kInt ? n.i : RoundCurrency(n.i);
  if (v < 0) return DISP_E_OVERFLOW;
  *out = static_cast<ULONGLONG>(v);
  return S_OK;
}

HRESULT ToCurrency(const Number& n, long long* out) {
  // kMax keeps n.i * 10000 from overflowing, so an integer beyond about 9.2e14 gives
  // DISP_E_OVERFLOW.
  constexpr long long kMax = std::numeric_limits<long long>::max() / 10000;
  switch (n.kind) {
    case Number::kCurrency: *out = n.i; return S_OK;
    case Number::kInt:
      if (n.i > kMax || n.i < -kMax) return DISP_E_OVERFLOW;
      *out = n.i * 10000;
      return S_OK;
    default: {
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      // A double is scaled to ten-thousandths before rounding, so 1.23456 becomes 12346, that is
      // 1.2346.
      long double r = std::nearbyint(static_cast<long double>(n.d) * 10000);
      if (r <= -9.2233720368547758e18L || r >= 9.2233720368547758e18L) return DISP_E_OVERFLOW;
      *out = static_cast<long long>(r);
      return S_OK;
    }
  }
}

bool IsZero(const Number& n) { return n.kind == Number::kReal ? n.d == 0 : n.i == 0; }

// Writes a number of kind vt into *dest (dest is fresh: VT_EMPTY, owns nothing).
HRESULT NumberTo(const Number& n, VARTYPE vt, VARIANT* dest) {
  // Each case writes the union field before hr is checked. On failure dest->vt is never set, so
  // dest stays VT_EMPTY and the partial write is ignored.
  long long i = 0;
  ULONGLONG u = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = ToInteger(n, -128, 127, &i); dest->cVal = static_cast<char>(i); break;
    case VT_UI1: hr = ToInteger(n, 0, 255, &i); dest->bVal = static_cast<BYTE>(i); break;
    case VT_I2: hr = ToInteger(n, -32768, 32767, &i); dest->iVal = static_cast<SHORT>(i); break;
    case VT_UI2: hr = ToInteger(n, 0, 65535, &i); dest->uiVal = static_cast<USHORT>(i); break;
    case VT_I4: case VT_INT:
      hr = ToInteger(n, -2147483648.0L, 2147483647.0L, &i);
      dest->lVal = static_cast<LONG>(i);
      break;
    case VT_UI4: case VT_UINT:
      hr = ToInteger(n, 0, 4294967295.0L, &i);
      dest->ulVal = static_cast<ULONG>(i);
      break;
    case VT_I8:
      hr = ToInteger(n, -9223372036854775808.0L, 9223372036854775807.0L, &i);
      dest->llVal = i;
      break;
    case VT_UI8: hr = ToUnsigned64(n, &u); dest->ullVal = u; break;
    case VT_R4: {
      double d = AsDouble(n);
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      dest->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: dest->dblVal = AsDouble(n); break;
    case VT_DATE: {
      double d = AsDouble(n);
      // NaN fails here because every comparison with it is false.
      if (!(d > -657435.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
      dest->date = d;
      break;
    }
    case VT_CY: hr = ToCurrency(n, &i); dest->cyVal.int64 = i; break;
    // Any nonzero value, including 0.5 as a double or as currency, becomes VARIANT_TRUE.
    case VT_BOOL: dest->boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  dest->vt = vt;
  return S_OK;
}

// ---- Text --------------------------------------------------------------------

std::wstring FormatReal(double d, int digits) {
  // Zero is tested first, so -0.0 also prints as "0". %G drops trailing zeros and switches to
  // exponent form when the value is large, so 1e20 with 15 digits prints "1E+20".
  if (d == 0) return L"0";
  if (std::isnan(d)) return L"NaN";
  if (std::isinf(d)) return d > 0 ? L"1.#INF" : L"-1.#INF";
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%.*G", digits, d);
  return buffer;
}

std::wstring FormatCurrency(long long scaled) {
  bool negative = scaled < 0;
  // Negating through unsigned arithmetic keeps the most negative value representable. Trace:
  // -12345 prints "-1.2345", 15000 prints ".5000" trimmed to "1.5", and 20000 prints "2" with no
  // point.
  unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(scaled)
                                  : static_cast<unsigned long long>(scaled);
  std::wstring text = std::to_wstring(v / 10000);
  unsigned long long fraction = v % 10000;
  if (fraction) {
    wchar_t buffer[8];
    std::swprintf(buffer, 8, L".%04llu", fraction);
    std::wstring f = buffer;
    while (f.back() == L'0') f.pop_back();
    text += f;
  }
  return negative ? L"-" + text : text;
}

std::wstring FormatDate(DATE date) {
  CalendarTime t;
  if (!DateToCalendar(date, &t)) return L"";
  // Day 0 prints as a time alone and midnight as a date alone: 0 gives "12:00:00 AM", 1 gives
  // "12/31/1899", and 1.25 gives "12/31/1899 6:00:00 AM".
  const bool has_day = !(t.year == 1899 && t.month == 12 && t.day == 30);
  const bool has_time = t.hour || t.minute || t.second;
  wchar_t buffer[64];
  std::wstring text;
  if (has_day) {
    std::swprintf(buffer, 64, L"%d/%d/%d", t.month, t.day, t.year);
    text = buffer;
  }
  if (has_time || !has_day) {
    int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    std::swprintf(buffer, 64, L"%d:%02d:%02d %ls", hour12, t.minute, t.second,
                  t.hour < 12 ? L"AM" : L"PM");
    if (!text.empty()) text += L' ';
    text += buffer;
  }
  return text;
}

HRESULT ToText(const VARIANT& v, WORD flags, std::wstring* out) {
  switch (v.vt) {
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_BOOL:
      // Without VARIANT_ALPHABOOL or VARIANT_LOCALBOOL a bool prints its stored number, so
      // VARIANT_TRUE gives "-1" and a stored 1 gives "1".
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        *out = v.boolVal ? L"True" : L"False";
      else
        *out = std::to_wstring(v.boolVal);
      return S_OK;
    case VT_R4: *out = FormatReal(v.fltVal, 7); return S_OK;
    case VT_R8: *out = FormatReal(v.dblVal, 15); return S_OK;
    case VT_CY: *out = FormatCurrency(v.cyVal.int64); return S_OK;
    case VT_DATE:
      if (!(v.date > -657435.0 && v.date < 2958466.0)) return DISP_E_OVERFLOW;
      *out = FormatDate(v.date);
      return S_OK;
    case VT_UI8: *out = std::to_wstring(v.ullVal); return S_OK;
    // The remaining integer types print from Number's exact i; VT_NULL, VT_ERROR and VT_UNKNOWN
    // give DISP_E_TYPEMISMATCH.
    default: {
      Number n;
      if (v.vt == VT_NULL || v.vt == VT_ERROR || v.vt == VT_BSTR || FAILED(ToNumber(v, &n)))
        return DISP_E_TYPEMISMATCH;
      *out = std::to_wstring(n.i);
      return S_OK;
    }
  }
}

// ---- Dates as text -----------------------------------------------------------

int TwoDigitYear(int y, std::size_t digits) {
  // Years written with three or more digits stand as written. One or two digits map 0 to 29 into
  // the 2000s and 30 to 99 into the 1900s, so "12/30/99" is 1999.
  if (digits > 2) return y;
  return y < 30 ? 2000 + y : 1900 + y;
}

int CurrentYear() {
  // If the current time cannot be converted, the default year 1899 is returned.
  CalendarTime t;
  (void)DateToCalendar(LocalNow(), &t);
  return t.year;
}

// US English dates: "M/D/YYYY", "M/D", "M-D-YYYY", ISO "YYYY-MM-DD" (also with
// "/"), each optionally followed by a time "h:mm[:ss] [AM|PM]" or "h AM"; or
// a time alone (on day 0).
bool ParseDateText(BSTR text, DATE* date) {
  // Groups 1 to 4 are the date, and the backreference to group 2 forces both separators to match.
  // Groups 5 to 8 are h:mm[:ss] with an optional AM/PM, and 9 and 10 are a bare hour with AM/PM. A
  // time follows blanks or a "T", or it stands at the start when there is no date.
  static const std::wregex kPattern(
      L"^\\s*(?:(\\d{1,4})([/-])(\\d{1,2})(?:\\2(\\d{1,4}))?)?"
      L"(?:(?:\\s+|T|^)(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*(AM|PM|A|P)?|"
      L"(\\d{1,2})\\s*(AM|PM|A|P)))?\\s*$",
      std::regex::icase | std::regex::optimize);
  std::wstring s = BstrToWString(text);
  std::wsmatch m;
  if (!std::regex_match(s, m, kPattern)) return false;
  const bool has_date = m[1].matched;
  const bool has_time = m[5].matched || m[9].matched;
  if (!has_date && !has_time) return false;
  CalendarTime t;
  if (has_date) {
    int a = std::stoi(m[1].str()), b = std::stoi(m[3].str());
    // A first field of three or four digits makes the text year-first, and year-first text needs
    // all three fields: "1899-12-30" parses but "1899-12" fails.
    if (m[1].length() > 2) {  // year first
      if (!m[4].matched) return false;
      t.year = a;
      t.month = b;
      t.day = std::stoi(m[4].str());
    } else {
      t.month = a;
      t.day = b;
      // A month and day without a year take the current local year.
      t.year = m[4].matched ? TwoDigitYear(std::stoi(m[4].str()), m[4].length()) : CurrentYear();
    }
  }
  if (has_time) {
    std::wstring ampm;
    if (m[5].matched) {
      t.hour = std::stoi(m[5].str());
      t.minute = std::stoi(m[6].str());
      t.second = m[7].matched ? std::stoi(m[7].str()) : 0;
      ampm = m[8].str();
    } else {
      t.hour = std::stoi(m[9].str());
      ampm = m[10].str();
    }
    if (!ampm.empty()) {
      // With AM or PM the hour must be 1 to 12. hour % 12 then maps 12 AM to 0, 12 PM to 12 and 1
      // PM to 13, and a bare "A" or "P" works the same way.
      if (t.hour < 1 || t.hour > 12) return false;
      bool pm = ampm[0] == L'p' || ampm[0] == L'P';
      t.hour = t.hour % 12 + (pm ? 12 : 0);
    }
  }
  // CalendarToDate checks every field, so "2/30" or an hour of 24 fails here rather than rolling
  // over.
  return CalendarToDate(t, date);
}

// ---- The conversion ------------------------------------------------------------

HRESULT Convert(const VARIANT& v, WORD flags, VARTYPE vt, VARIANT* out);

// Through the default member of an object.
HRESULT FromObject(IDispatch* object, WORD flags, VARTYPE vt, VARIANT* out) {
  // VARIANT_NOVALUEPROP, a null object or any failure of Invoke gives DISP_E_TYPEMISMATCH. A
  // default value that is itself an object is refused, so the recursion into Convert goes at most
  // one level deep.
  if (!object || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none;
  Variant value;
  HRESULT hr = object->Invoke(DISPID_VALUE, GUID_NULL, kLocaleEnglishUs, DISPATCH_PROPERTYGET,
                              &none, &value, nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  if (value.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;  // no chains of defaults
  return Convert(value, flags, vt, out);
}

HRESULT Convert(const VARIANT& v, WORD flags, VARTYPE vt, VARIANT* out) {
  // A VT_EMPTY target leaves out untouched, and VariantChangeType then clears dest to VT_EMPTY.
  if (vt == VT_EMPTY) return S_OK;
  if (vt == v.vt) return VariantCopy(out, &v);
  // An object converts through its default value for every target except VT_UNKNOWN; VT_DISPATCH
  // to VT_DISPATCH was already handled as a copy.
  if (v.vt == VT_DISPATCH && vt != VT_UNKNOWN) return FromObject(v.pdispVal, flags, vt, out);
  switch (vt) {
    case VT_NULL:
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_BSTR: {
      std::wstring text;
      HRESULT hr = ToText(v, flags, &text);
      if (FAILED(hr)) return hr;
      BSTR s = AllocBstr(text);
      if (!s) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      out->bstrVal = s;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // Interfaces convert only among themselves, by QueryInterface. A null pointer stays null
      // under the new type, and the reference the query adds is owned by out.
      if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      if (!v.punkVal) {
        out->vt = vt;
        out->punkVal = nullptr;
        return S_OK;
      }
      void* p = nullptr;
      if (FAILED(v.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
        return DISP_E_TYPEMISMATCH;
      out->vt = vt;
      out->byref = p;
      return S_OK;
    }
    default:
      break;
  }
  if (!IsValidScalarType(vt)) return DISP_E_BADVARTYPE;
  // Only trimmed "True" or "False", in any letter case, become a bool directly. Other text goes
  // through numbers, so "0" is False, "2" is True and "yes" fails.
  if (v.vt == VT_BSTR && vt == VT_BOOL) {
    std::wstring_view s = Trim(std::wstring_view(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal)));
    if (EqualsNoCase(s, L"True") || EqualsNoCase(s, L"False")) {
      out->vt = VT_BOOL;
      out->boolVal = EqualsNoCase(s, L"True") ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  // Text reaches a date only through the date parser, so plain numeric text such as "5" does not
  // convert to a DATE.
  if (v.vt == VT_BSTR && vt == VT_DATE) {
    DATE date = 0;
    if (!ParseDateText(v.bstrVal, &date)) return DISP_E_TYPEMISMATCH;
    out->vt = VT_DATE;
    out->date = date;
    return S_OK;
  }
  Number n;
  HRESULT hr = ToNumber(v, &n);
  if (FAILED(hr)) return hr;
  return NumberTo(n, vt, out);
}

}  // namespace

void VariantInit(VARIANT* v) { v->vt = VT_EMPTY; }

HRESULT VariantClear(VARIANT* v) {
  // An unknown vt is left in place and reported. Byref and scalar variants own nothing, so only
  // strings and interfaces are freed.
  if (!IsValidType(v->vt)) return DISP_E_BADVARTYPE;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    default: break;
  }
  v->vt = VT_EMPTY;
  v->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  // The copy gets its own string or added reference before dest is cleared. Clearing first would
  // release an object that dest holds the only reference to, and a failed string copy leaves dest
  // unchanged.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR) {
    bool failed = false;
    copy.bstrVal = CopyBstr(src->bstrVal, &failed);
    if (failed) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
    src->punkVal->AddRef();
  }
  HRESULT hr = VariantClear(dest);
  // If dest holds an unknown vt, the prepared copy is released again and dest is left as it was.
  if (FAILED(hr)) {
    (void)VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  // Resolve only borrows from the referenced storage; the VariantCopy that follows gives dest its
  // own string or reference.
  VARIANT value;
  HRESULT hr = Resolve(src, &value);
  if (FAILED(hr)) return hr;
  return VariantCopy(dest, &value);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt) {
  VARIANT value;
  HRESULT hr = Resolve(src, &value);
  if (FAILED(hr)) return hr;
  if (vt & (VT_BYREF | VT_ARRAY)) return DISP_E_BADVARTYPE;
  if (vt != VT_EMPTY && vt != VT_NULL && !IsValidScalarType(vt)) return DISP_E_BADVARTYPE;
  // VT_NULL converts only to itself. A null or error source converts only to its own type or to
  // VT_EMPTY.
  if (vt == VT_NULL) {
    if (value.vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    (void)VariantClear(dest);
    dest->vt = VT_NULL;
    return S_OK;
  }
  if (value.vt == VT_NULL && vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
  if (value.vt == VT_ERROR && vt != VT_ERROR && vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
  // Convert into a fresh variant, so dest (possibly src itself) stays as it
  // was when the conversion fails.
  Variant result;
  hr = Convert(value, flags, vt, &result);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  *dest = result.Detach();
  return S_OK;
}

VARTYPE ValueType(const VARIANT& v) {
  const VARIANT* p = &v;
  // Stops at a null link or after 16 hops and strips VT_BYREF, so a reference to a VT_I4 reports
  // VT_I4.
  for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal && depth < 16; ++depth)
    p = p->pvarVal;
  return p->vt & ~VT_BYREF;
}

Variant Variant::Null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}
Variant Variant::I2(SHORT value) {
  Variant v;
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}
Variant Variant::I4(LONG value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
Variant Variant::R8(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
Variant Variant::Date(DATE value) {
  Variant v;
  v.vt = VT_DATE;
  v.date = value;
  return v;
}
// Bool stores the automation values -1 and 0, while BoolBits stores any 16-bit pattern as given.
Variant Variant::Bool(bool value) { return BoolBits(value ? VARIANT_TRUE : VARIANT_FALSE); }
Variant Variant::BoolBits(VARIANT_BOOL value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}
Variant Variant::String(std::wstring_view text) { return AdoptBstr(AllocBstr(text)); }
// A VT_BSTR with a null pointer, which the conversions read as empty text.
Variant Variant::NullString() { return AdoptBstr(nullptr); }
Variant Variant::AdoptBstr(BSTR s) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = s;
  return v;
}
Variant Variant::Dispatch(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  if (object) object->AddRef();
  return v;
}
Variant Variant::Error(SCODE code) {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = code;
  return v;
}
// RefTo adds no reference and copies nothing, so target must outlive the variant; conversions read
// through it.
Variant Variant::RefTo(VARIANT* target) {
  Variant v;
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

HRESULT VariantToLong(const VARIANT& v, LONG* out) {
  // Each helper converts through VariantChangeType into a temporary and writes *out only on
  // success.
  Variant r;
  HRESULT hr = VariantChangeType(&r, &v, 0, VT_I4);
  if (SUCCEEDED(hr)) *out = r.lVal;
  return hr;
}

HRESULT VariantToDouble(const VARIANT& v, double* out) {
  Variant r;
  HRESULT hr = VariantChangeType(&r, &v, 0, VT_R8);
  if (SUCCEEDED(hr)) *out = r.dblVal;
  return hr;
}

HRESULT VariantToBool(const VARIANT& v, bool* out) {
  Variant r;
  HRESULT hr = VariantChangeType(&r, &v, 0, VT_BOOL);
  // Any nonzero boolVal, including a stored 1, reads as true.
  if (SUCCEEDED(hr)) *out = r.boolVal != VARIANT_FALSE;
  return hr;
}

HRESULT VariantToWString(const VARIANT& v, std::wstring* out, WORD flags) {
  Variant r;
  // flags reach the text conversion, so VARIANT_ALPHABOOL turns a bool into "True" rather than
  // "-1".
  HRESULT hr = VariantChangeType(&r, &v, flags, VT_BSTR);
  if (SUCCEEDED(hr)) *out = BstrToWString(r.bstrVal);
  return hr;
}

}  // namespace platform::com
