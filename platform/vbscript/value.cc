/*
 * Implements Value's factories and its conversions under the language's rules, script arrays, and
 * the helpers that parse and print numbers. Each conversion switches on the subtype tag. Strings
 * go through ParseNumber or ParseDate, and objects convert through their default member
 * (DefaultOf), then by the same rules as the value that member returns. ReleaseValues uses a
 * thread-local pointer to the outermost queue, so nested releases become iterations instead of
 * recursion.
 */
#include "platform/vbscript/value.h"

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <limits>

#include "platform/vbscript/datetime.h"
#include "platform/vbscript/errors.h"

namespace vbs {

namespace {

// The queue of the outermost ReleaseValues running on this thread.
thread_local std::vector<Value>* releasing = nullptr;

}  // namespace

// A call made while another is already releasing on this thread only moves its values into that
// outer queue and returns.
void ReleaseValues(std::vector<Value>&& values) {
  if (releasing) {
    for (Value& v : values) releasing->push_back(std::move(v));
    values.clear();
    return;
  }
  std::vector<Value> queue = std::move(values);
  // The pointer is thread-local, so each thread keeps its own queue; it is cleared only once the
  // queue is empty.
  releasing = &queue;
  while (!queue.empty()) {
    // Released at the end of the turn; what it held may join the queue.
    Value v = std::move(queue.back());
    queue.pop_back();
  }
  releasing = nullptr;
}

Value Value::String(std::wstring s) {
  Value v;
  v.type_ = Type::kString;
  // The string sits behind a shared_ptr<void>; string_value casts it back and is valid only while
  // the tag is kString.
  v.ref_ = std::make_shared<std::wstring>(std::move(s));
  return v;
}

Value Value::FromObject(ObjectPtr o) {
  Value v;
  v.type_ = Type::kObject;
  v.ref_ = std::move(o);
  return v;
}

Value Value::FromArray(ArrayPtr a) {
  Value v;
  v.type_ = Type::kArray;
  v.ref_ = std::move(a);
  return v;
}

Value Value::Number(double d) {
  // Examples: 5 gives Integer, 40000 gives Long, 2.5 and 3e9 give Double. NaN fails the equality
  // test and gives Double, and infinity passes it but fails both ranges, so it also gives Double.
  if (d == std::trunc(d)) {
    if (d >= -32768 && d <= 32767) return Integer(static_cast<std::int16_t>(d));
    if (d >= -2147483648.0 && d <= 2147483647.0) return Long(static_cast<std::int32_t>(d));
  }
  return Double(d);
}

bool Value::IsNumeric() const {
  switch (type_) {
    case Type::kEmpty: case Type::kInteger: case Type::kLong: case Type::kSingle:
    case Type::kDouble: case Type::kCurrency: case Type::kDate: case Type::kBoolean:
    case Type::kByte:
      return true;
    default:
      return false;
  }
}

const std::wstring& Value::string_value() const {
  return *static_cast<const std::wstring*>(ref_.get());
}

ObjectPtr Value::object() const {
  return std::static_pointer_cast<Object>(ref_);
}

ArrayPtr Value::array() const {
  return std::static_pointer_cast<Array>(ref_);
}

namespace {

// The default value of an object (its member 0), for conversions.
Value DefaultOf(const Value& v) {
  // Nothing raises kObjectNotSet, and a default member that returns another object raises a type
  // mismatch.
  if (!v.object_ptr()) Raise(kObjectNotSet);
  std::vector<Value> none;
  Value d = v.object_ptr()->Invoke(kDefaultMember, InvokeKind::kGet, none);
  if (d.IsObject()) Raise(kTypeMismatch);
  return d;
}

}  // namespace

double Value::ToDouble() const {
  switch (type_) {
    case Type::kEmpty: return 0;
    case Type::kNull: Raise(kInvalidUseOfNull);
    // True converts to -1 and False to 0.
    case Type::kBoolean: return n_.b ? -1 : 0;
    // An Error value converts to its code.
    case Type::kInteger: case Type::kLong: case Type::kByte: case Type::kError: return n_.l;
    case Type::kSingle: case Type::kDouble: case Type::kCurrency: case Type::kDate: return n_.d;
    case Type::kString: {
      double d;
      if (!ParseNumber(string_value(), &d)) Raise(kTypeMismatch);
      return d;
    }
    case Type::kObject: return DefaultOf(*this).ToDouble();
    default: Raise(kTypeMismatch);
  }
}

std::int32_t Value::ToLong() const {
  // The integer subtypes return unchanged. Others round half to even (2.5 gives 2, 3.5 gives 4); a
  // result outside Long raises Overflow, and NaN also fails the test and raises Overflow.
  if (type_ == Type::kLong || type_ == Type::kInteger || type_ == Type::kByte) return n_.l;
  if (type_ == Type::kBoolean) return n_.b ? -1 : 0;
  double d = RoundHalfEven(ToDouble());
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) Raise(kOverflow);
  return static_cast<std::int32_t>(d);
}

std::int16_t Value::ToInteger() const {
  std::int32_t l;
  if (type_ == Type::kLong || type_ == Type::kInteger || type_ == Type::kByte) {
    l = n_.l;
  } else {
    double d = RoundHalfEven(ToDouble());
    if (!(d >= -32768 && d <= 32767)) Raise(kOverflow);
    l = static_cast<std::int32_t>(d);
  }
  // Also catches a Long too big for 16 bits: Long 40000 raises Overflow.
  if (l < -32768 || l > 32767) Raise(kOverflow);
  return static_cast<std::int16_t>(l);
}

bool Value::ToBoolean() const {
  switch (type_) {
    case Type::kBoolean: return n_.b;
    case Type::kEmpty: return false;
    case Type::kNull: Raise(kInvalidUseOfNull);
    case Type::kString: {
      // Only spaces are trimmed before the case-insensitive "true" or "false" test. Any other text
      // is parsed on the untrimmed string, so " 0 " gives False and "abc" raises a type mismatch.
      std::wstring s = LowerName(string_value());
      size_t a = s.find_first_not_of(L' '), b = s.find_last_not_of(L' ');
      s = a == std::wstring::npos ? L"" : s.substr(a, b - a + 1);
      if (s == L"true") return true;
      if (s == L"false") return false;
      double d;
      if (!ParseNumber(string_value(), &d)) Raise(kTypeMismatch);
      return d != 0;
    }
    case Type::kObject: return DefaultOf(*this).ToBoolean();
    default: return ToDouble() != 0;
  }
}

std::wstring Value::ToString() const {
  switch (type_) {
    case Type::kEmpty: return L"";
    case Type::kNull: Raise(kInvalidUseOfNull);
    case Type::kBoolean: return n_.b ? L"True" : L"False";
    case Type::kInteger: case Type::kLong: case Type::kByte: return std::to_wstring(n_.l);
    case Type::kError: return L"Error " + std::to_wstring(n_.l);
    // A Single prints with 7 significant digits; Double and Currency print with 15.
    case Type::kSingle: return DoubleToString(n_.d, true);
    case Type::kDouble: case Type::kCurrency: return DoubleToString(n_.d);
    case Type::kDate: return FormatDate(n_.d);
    case Type::kString: return string_value();
    case Type::kObject: return DefaultOf(*this).ToString();
    default: Raise(kTypeMismatch);
  }
}

double Value::ToDate() const {
  switch (type_) {
    case Type::kDate: return n_.d;
    case Type::kString: {
      double d;
      // A string is tried as a date first, then as a number; a numeric string skips the range
      // check that the default branch applies.
      if (ParseDate(string_value(), &d)) return d;
      if (ParseNumber(string_value(), &d)) return d;
      Raise(kTypeMismatch);
    }
    default: {
      double d = ToDouble();
      if (d < -657434.0 || d >= 2958466.0) Raise(kOverflow);
      return d;
    }
  }
}

Value& Array::At(const std::vector<std::int32_t>& indexes) {
  // The number of indexes must equal the number of dimensions.
  if (indexes.size() != upper.size()) Raise(kSubscriptOutOfRange);
  size_t offset = 0;
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (indexes[i] < 0 || indexes[i] > upper[i]) Raise(kSubscriptOutOfRange);
    // The last index varies fastest: with upper {1,2}, indexes {1,0} give offset 1*3+0 = 3.
    offset = offset * static_cast<size_t>(upper[i] + 1) + static_cast<size_t>(indexes[i]);
  }
  return data[offset];
}

ArrayPtr Array::Clone() const {
  // The copy shares its strings and objects, while nested arrays are cloned by the loop below;
  // fixed is cleared so that ReDim accepts the clone.
  auto copy = std::make_shared<Array>(*this);
  copy->fixed = false;
  for (Value& v : copy->data) {
    if (v.IsArray()) v = Value::FromArray(v.array()->Clone());
  }
  return copy;
}

void CheckStringLength(size_t length) {
  if (length > kMaxStringLength) Raise(kOutOfStringSpace);
}

ArrayPtr MakeArray(std::vector<Value> items) {
  auto a = std::make_shared<Array>();
  // An empty list gives upper bound -1.
  a->upper.push_back(static_cast<std::int32_t>(items.size()) - 1);
  a->data = std::move(items);
  return a;
}

std::vector<Value> Object::Items() { Raise(kNotACollection); }

std::wstring TypeNameOf(const Value& v) {
  switch (v.type()) {
    case Type::kEmpty: return L"Empty";
    case Type::kNull: return L"Null";
    case Type::kInteger: return L"Integer";
    case Type::kLong: return L"Long";
    case Type::kSingle: return L"Single";
    case Type::kDouble: return L"Double";
    case Type::kCurrency: return L"Currency";
    case Type::kDate: return L"Date";
    case Type::kString: return L"String";
    case Type::kObject: return v.object_ptr() ? v.object_ptr()->TypeName() : L"Nothing";
    case Type::kError: return L"Error";
    case Type::kBoolean: return L"Boolean";
    case Type::kByte: return L"Byte";
    case Type::kArray: return L"Variant()";
  }
  return L"Unknown";
}

std::wstring DoubleToString(double d, bool single) {
  // Any zero, -0 included, prints as "0".
  if (d == 0) return L"0";
  char buf[64];
  // %G drops trailing zeros and switches to exponent form for large or small numbers, e.g. 1e15
  // prints as 1E+15.
  std::snprintf(buf, sizeof buf, single ? "%.7G" : "%.15G", d);
  std::string s = buf;
  // The language writes exponents with at least two digits and no leading
  // zeros beyond that: 1E+15, 1E-05, 1.5E+300.
  size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    s = mant + "E" + sign + digits;
  }
  return std::wstring(s.begin(), s.end());
}

bool ParseNumber(const std::wstring& text, double* out) {
  size_t i = 0, n = text.size();
  // Only spaces and tabs count as blanks, at either end.
  auto blank = [&](size_t k) { return k < n && (text[k] == L' ' || text[k] == L'\t'); };
  while (blank(i)) ++i;
  size_t end = n;
  while (end > i && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
  if (i == end) return false;
  // The digits are summed into an unsigned value and any value above 0xFFFFFFFF is rejected; a
  // value above 0x7FFFFFFF is read as a negative Long, so "&HFFFFFFFF" gives -1.
  if (text[i] == L'&' && i + 1 < end) {
    wchar_t k = std::towupper(text[i + 1]);
    int base = k == L'H' ? 16 : k == L'O' ? 8 : 0;
    if (!base) return false;
    size_t j = i + 2;
    if (j == end) return false;
    unsigned long long v = 0;
    for (; j < end; ++j) {
      int digit = std::iswdigit(text[j]) ? text[j] - L'0'
                  : (base == 16 && std::iswxdigit(text[j])) ? std::towupper(text[j]) - L'A' + 10
                  : -1;
      if (digit < 0 || digit >= base) return false;
      v = v * base + digit;
      if (v > 0xFFFFFFFFull) return false;
    }
    *out = v > 0x7FFFFFFFull ? static_cast<double>(static_cast<std::int32_t>(v)) : static_cast<double>(v);
    // Four hex digits or fewer, with a value above 0x7FFF, are read as a 16-bit Integer: "&HFFFF"
    // gives -1, while "&H0FFFF", with five digits, gives 65535.
    if (base == 16 && end - i - 2 <= 4 && v > 0x7FFF) *out = static_cast<double>(static_cast<std::int16_t>(v));
    return true;
  }
  std::string narrow;
  size_t j = i;
  if (text[j] == L'+' || text[j] == L'-') narrow.push_back(static_cast<char>(text[j++]));
  bool digits = false;
  // Commas among the whole digits are dropped: "1,234" gives 1234.
  while (j < end && (std::iswdigit(text[j]) || text[j] == L',')) {
    if (text[j] != L',') narrow.push_back(static_cast<char>(text[j]));
    digits = true;
    ++j;
  }
  if (j < end && text[j] == L'.') {
    narrow.push_back('.');
    ++j;
    while (j < end && std::iswdigit(text[j])) { narrow.push_back(static_cast<char>(text[j++])); digits = true; }
  }
  if (!digits) return false;
  // D works like E as the exponent marker: "1D3" gives 1000; a marker with no digits after it
  // rejects the text.
  if (j < end && (text[j] == L'e' || text[j] == L'E' || text[j] == L'd' || text[j] == L'D')) {
    narrow.push_back('e');
    ++j;
    if (j < end && (text[j] == L'+' || text[j] == L'-')) narrow.push_back(static_cast<char>(text[j++]));
    bool exp_digits = false;
    while (j < end && std::iswdigit(text[j])) { narrow.push_back(static_cast<char>(text[j++])); exp_digits = true; }
    if (!exp_digits) return false;
  }
  // Anything left over, such as the "x" in "12x", rejects the text.
  if (j != end) return false;
  double d = std::strtod(narrow.c_str(), nullptr);
  // Values that overflow to infinity, such as "1E400", are rejected rather than returned.
  if (std::isinf(d)) return false;
  *out = d;
  return true;
}

double RoundHalfEven(double d) {
  double r = std::nearbyint(d);  // the default rounding mode is to nearest, ties to even
  return r;
}

bool NameEquals(const std::wstring& a, const std::wstring& b) {
  // Names of different lengths never match; otherwise each character pair is compared after
  // towlower.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

std::wstring LowerName(const std::wstring& name) {
  std::wstring s = name;
  for (auto& c : s) c = std::towlower(c);
  return s;
}

}  // namespace vbs
