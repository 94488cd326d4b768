// The built-in functions. Each takes its arguments already evaluated; the
// count was checked against the table. Text functions give Null for a Null
// text, as the language does.
#include "platform/vbscript/builtins.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <unordered_map>

#include "platform/vbscript/datetime.h"
#include "platform/vbscript/errors.h"
#include "platform/vbscript/interpreter.h"
#include "platform/vbscript/objects.h"

namespace vbs {
namespace {

// ---- helpers ----

bool Has(const Args& a, size_t i) { return a.size() > i; }

std::int32_t LongArg(const Args& a, size_t i, std::int32_t fallback) {
  return Has(a, i) && !a[i].IsEmpty() ? a[i].ToLong() : fallback;
}

bool TextCompare(const Args& a, size_t i) { return LongArg(a, i, 0) == 1; }

std::wstring Fold(const std::wstring& s, bool text) { return text ? LowerName(s) : s; }

// Position (0-based) of what in s from start, or npos.
size_t Find(const std::wstring& s, const std::wstring& what, size_t start, bool text) {
  if (!text) return s.find(what, start);
  return Fold(s, true).find(Fold(what, true), start);
}

Value Str(std::wstring s) { return Value::String(std::move(s)); }

// ---- strings ----

Value FnLen(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  return Value::Long(static_cast<std::int32_t>(a[0].ToString().size()));
}

Value FnLeft(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::int32_t n = a[1].ToLong();
  if (n < 0) Raise(kInvalidCall);
  std::wstring s = a[0].ToString();
  return Str(s.substr(0, static_cast<size_t>(n)));
}

Value FnRight(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::int32_t n = a[1].ToLong();
  if (n < 0) Raise(kInvalidCall);
  std::wstring s = a[0].ToString();
  size_t k = std::min(s.size(), static_cast<size_t>(n));
  return Str(s.substr(s.size() - k));
}

Value FnMid(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::int32_t start = a[1].ToLong();
  if (start < 1) Raise(kInvalidCall);
  std::wstring s = a[0].ToString();
  if (static_cast<size_t>(start) > s.size()) return Str(L"");
  if (Has(a, 2)) {
    std::int32_t len = a[2].ToLong();
    if (len < 0) Raise(kInvalidCall);
    return Str(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(len)));
  }
  return Str(s.substr(static_cast<size_t>(start - 1)));
}

Value FnInStr(Interpreter&, Args& a) {
  size_t first = 0;
  std::int32_t start = 1;
  if (a.size() >= 3) {
    if (a[0].IsNull()) Raise(kInvalidUseOfNull);
    start = a[0].ToLong();
    if (start < 1) Raise(kInvalidCall);
    first = 1;
  }
  const Value& s1 = a[first];
  const Value& s2 = a[first + 1];
  bool text = a.size() == 4 && TextCompare(a, 3);
  if (s1.IsNull() || s2.IsNull()) return Value::Null();
  std::wstring hay = s1.ToString(), needle = s2.ToString();
  if (static_cast<size_t>(start) > hay.size()) return Value::Long(0);
  if (needle.empty()) return Value::Long(start);
  size_t pos = Find(hay, needle, static_cast<size_t>(start - 1), text);
  return Value::Long(pos == std::wstring::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}

Value FnInStrRev(Interpreter&, Args& a) {
  if (a[0].IsNull() || a[1].IsNull()) return Value::Null();
  std::wstring hay = a[0].ToString(), needle = a[1].ToString();
  std::int32_t start = LongArg(a, 2, -1);
  if (start == 0 || start < -1) Raise(kInvalidCall);
  bool text = TextCompare(a, 3);
  if (start == -1) start = static_cast<std::int32_t>(hay.size());
  if (static_cast<size_t>(start) > hay.size()) return Value::Long(0);
  if (needle.empty()) return Value::Long(start);
  if (needle.size() > static_cast<size_t>(start)) return Value::Long(0);
  std::wstring h = Fold(hay.substr(0, static_cast<size_t>(start)), text);
  size_t pos = h.rfind(Fold(needle, text));
  return Value::Long(pos == std::wstring::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}

Value FnReplace(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::wstring s = a[0].ToString();
  if (a[1].IsNull() || a[2].IsNull()) Raise(kInvalidUseOfNull);
  std::wstring find = a[1].ToString(), with = a[2].ToString();
  std::int32_t start = LongArg(a, 3, 1);
  std::int32_t count = LongArg(a, 4, -1);
  bool text = TextCompare(a, 5);
  if (start < 1 || count < -1) Raise(kInvalidCall);
  // The result starts at start, as the language defines it.
  if (static_cast<size_t>(start) > s.size()) return Str(L"");
  s = s.substr(static_cast<size_t>(start - 1));
  if (find.empty() || count == 0) return Str(s);
  std::wstring out;
  std::wstring folded = Fold(s, text), key = Fold(find, text);
  size_t pos = 0;
  std::int32_t done = 0;
  while (count == -1 || done < count) {
    size_t hit = folded.find(key, pos);
    if (hit == std::wstring::npos) break;
    out.append(s, pos, hit - pos);
    out += with;
    CheckStringLength(out.size());
    pos = hit + find.size();
    ++done;
  }
  out.append(s, pos, std::wstring::npos);
  return Str(out);
}

Value FnUCase(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::wstring s = a[0].ToString();
  for (auto& ch : s) ch = std::towupper(ch);
  return Str(s);
}

Value FnLCase(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  return Str(LowerName(a[0].ToString()));
}

Value Trimmed(const Value& v, bool left, bool right) {
  if (v.IsNull()) return Value::Null();
  std::wstring s = v.ToString();
  size_t b = 0, e = s.size();
  if (left) while (b < e && s[b] == L' ') ++b;
  if (right) while (e > b && s[e - 1] == L' ') --e;
  return Str(s.substr(b, e - b));
}
Value FnTrim(Interpreter&, Args& a) { return Trimmed(a[0], true, true); }
Value FnLTrim(Interpreter&, Args& a) { return Trimmed(a[0], true, false); }
Value FnRTrim(Interpreter&, Args& a) { return Trimmed(a[0], false, true); }

Value FnSpace(Interpreter&, Args& a) {
  std::int32_t n = a[0].ToLong();
  if (n < 0) Raise(kInvalidCall);
  CheckStringLength(static_cast<size_t>(n));
  return Str(std::wstring(static_cast<size_t>(n), L' '));
}

Value FnString(Interpreter&, Args& a) {
  if (a[1].IsNull()) return Value::Null();
  std::int32_t n = a[0].ToLong();
  if (n < 0) Raise(kInvalidCall);
  wchar_t ch;
  if (a[1].IsString()) {
    if (a[1].string_value().empty()) Raise(kInvalidCall);
    ch = a[1].string_value()[0];
  } else {
    ch = static_cast<wchar_t>(a[1].ToLong() & 0xFF);
  }
  CheckStringLength(static_cast<size_t>(n));
  return Str(std::wstring(static_cast<size_t>(n), ch));
}

Value FnStrComp(Interpreter&, Args& a) {
  if (a[0].IsNull() || a[1].IsNull()) return Value::Null();
  bool text = TextCompare(a, 2);
  int r = Fold(a[0].ToString(), text).compare(Fold(a[1].ToString(), text));
  return Value::Integer(static_cast<std::int16_t>(r < 0 ? -1 : r > 0 ? 1 : 0));
}

Value FnStrReverse(Interpreter&, Args& a) {
  if (a[0].IsNull()) Raise(kInvalidUseOfNull);
  std::wstring s = a[0].ToString();
  return Str(std::wstring(s.rbegin(), s.rend()));
}

Value FnChr(Interpreter&, Args& a) {
  std::int32_t n = a[0].ToLong();
  if (n < -32768 || n > 65535) Raise(kInvalidCall);
  if (n < 0) n += 65536;
  return Str(std::wstring(1, static_cast<wchar_t>(n)));
}

Value FnAsc(Interpreter&, Args& a) {
  if (a[0].IsNull()) Raise(kInvalidUseOfNull);
  std::wstring s = a[0].ToString();
  if (s.empty()) Raise(kInvalidCall);
  std::int32_t c = static_cast<std::int32_t>(s[0]);
  return c <= 32767 ? Value::Integer(static_cast<std::int16_t>(c)) : Value::Long(c);
}

std::vector<std::wstring> Texts(const Value& v) {
  if (!v.IsArray()) Raise(kTypeMismatch);
  const Array& arr = *v.array_ptr();
  if (arr.upper.size() > 1) Raise(kTypeMismatch);
  std::vector<std::wstring> out;
  for (const Value& e : arr.data) out.push_back(e.IsNull() ? L"" : e.ToString());
  return out;
}

Value StringArray(const std::vector<std::wstring>& items) {
  std::vector<Value> values;
  values.reserve(items.size());
  for (const auto& s : items) values.push_back(Str(s));
  return Value::FromArray(MakeArray(std::move(values)));
}

Value FnSplit(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::wstring s = a[0].ToString();
  std::wstring delim = Has(a, 1) ? a[1].ToString() : L" ";
  std::int32_t count = LongArg(a, 2, -1);
  bool text = TextCompare(a, 3);
  if (count < -1) Raise(kInvalidCall);
  std::vector<std::wstring> parts;
  if (s.empty() || count == 0) return StringArray(parts);
  if (delim.empty()) return StringArray({s});
  size_t pos = 0;
  for (;;) {
    if (count != -1 && static_cast<std::int32_t>(parts.size()) == count - 1) break;
    size_t hit = Find(s, delim, pos, text);
    if (hit == std::wstring::npos) break;
    parts.push_back(s.substr(pos, hit - pos));
    pos = hit + delim.size();
  }
  parts.push_back(s.substr(pos));
  return StringArray(parts);
}

Value FnJoin(Interpreter&, Args& a) {
  std::vector<std::wstring> items = Texts(a[0]);
  std::wstring delim = Has(a, 1) ? a[1].ToString() : L" ";
  // The whole length first: a result too long fails before it is built.
  size_t length = items.empty() ? 0 : delim.size() * (items.size() - 1);
  CheckStringLength(length);
  for (const std::wstring& item : items) CheckStringLength(length += item.size());
  std::wstring out;
  out.reserve(length);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += delim;
    out += items[i];
  }
  return Str(out);
}

Value FnFilter(Interpreter&, Args& a) {
  std::vector<std::wstring> items = Texts(a[0]);
  if (a[1].IsNull()) Raise(kInvalidUseOfNull);
  std::wstring what = a[1].ToString();
  bool include = Has(a, 2) ? a[2].ToBoolean() : true;
  bool text = TextCompare(a, 3);
  std::vector<std::wstring> out;
  for (const auto& s : items) {
    bool hit = Find(s, what, 0, text) != std::wstring::npos;
    if (hit == include) out.push_back(s);
  }
  return StringArray(out);
}

// ---- conversions and maths ----

Value NotNull(const Value& v) {
  if (v.IsNull()) Raise(kInvalidUseOfNull);
  return v;
}

Value FnCStr(Interpreter&, Args& a) { return Str(NotNull(a[0]).ToString()); }
Value FnCInt(Interpreter&, Args& a) { return Value::Integer(NotNull(a[0]).ToInteger()); }
Value FnCLng(Interpreter&, Args& a) { return Value::Long(NotNull(a[0]).ToLong()); }
Value FnCDbl(Interpreter&, Args& a) { return Value::Double(NotNull(a[0]).ToDouble()); }
Value FnCCur(Interpreter&, Args& a) {
  return Value::Currency(std::round(NotNull(a[0]).ToDouble() * 10000.0) / 10000.0);
}
Value FnCSng(Interpreter&, Args& a) {
  double d = NotNull(a[0]).ToDouble();
  if (std::fabs(d) > 3.402823466e38) Raise(kOverflow);
  return Value::Single(static_cast<float>(d));
}
Value FnCBool(Interpreter&, Args& a) { return Value::Boolean(NotNull(a[0]).ToBoolean()); }
Value FnCByte(Interpreter&, Args& a) {
  double d = RoundHalfEven(NotNull(a[0]).ToDouble());
  if (d < 0 || d > 255) Raise(kOverflow);
  return Value::Byte(static_cast<std::uint8_t>(d));
}
Value FnCDate(Interpreter&, Args& a) { return Value::Date(NotNull(a[0]).ToDate()); }

Value Radix(const Value& v, bool hex) {
  if (v.IsNull()) return Value::Null();
  std::uint32_t bits;
  if (v.type() == Type::kInteger || v.type() == Type::kByte || v.type() == Type::kBoolean ||
      v.type() == Type::kEmpty) {
    std::int32_t n = v.IsEmpty() ? 0 : v.ToLong();
    bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(n));
    if (n >= 0) bits = static_cast<std::uint32_t>(n);
  } else {
    bits = static_cast<std::uint32_t>(v.ToLong());
  }
  wchar_t buf[16];
  std::swprintf(buf, 16, hex ? L"%X" : L"%o", bits);
  return Str(buf);
}
Value FnHex(Interpreter&, Args& a) { return Radix(a[0], true); }
Value FnOct(Interpreter&, Args& a) { return Radix(a[0], false); }

// Int and Fix keep whole subtypes, and give Double for text.
Value Whole(const Value& v, bool floor) {
  if (v.IsNull()) return Value::Null();
  switch (v.type()) {
    case Type::kInteger: case Type::kLong: case Type::kByte: return v;
    case Type::kEmpty: return Value::Integer(0);
    case Type::kBoolean: return Value::Integer(v.bool_value() ? -1 : 0);
    case Type::kSingle: return Value::Single(static_cast<float>(floor ? std::floor(v.double_value()) : std::trunc(v.double_value())));
    case Type::kDate: return Value::Date(floor ? std::floor(v.double_value()) : std::trunc(v.double_value()));
    default: {
      double d = v.ToDouble();
      return Value::Double(floor ? std::floor(d) : std::trunc(d));
    }
  }
}
Value FnInt(Interpreter&, Args& a) { return Whole(a[0], true); }
Value FnFix(Interpreter&, Args& a) { return Whole(a[0], false); }

Value FnRound(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  std::int32_t digits = LongArg(a, 1, 0);
  if (digits < 0) Raise(kInvalidCall);
  const Value& v = a[0];
  if (v.type() == Type::kInteger || v.type() == Type::kLong || v.type() == Type::kByte) return v;
  if (v.type() == Type::kBoolean) return Value::Integer(v.bool_value() ? -1 : 0);
  if (v.IsEmpty()) return Value::Integer(0);
  double d = v.ToDouble();
  double scale = std::pow(10.0, digits);
  double scaled = d * scale;
  // Past what a double resolves the value already is as rounded as it gets
  // (and scaling it would give infinity, then NaN).
  if (!std::isfinite(scaled)) return v.type() == Type::kSingle ? v : Value::Double(d);
  // Decide the tie on the decimal text, so that 2.675 (stored a hair low)
  // rounds as written.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", scaled);
  double r = RoundHalfEven(std::strtod(buf, nullptr)) / scale;
  if (v.type() == Type::kSingle) return Value::Single(static_cast<float>(r));
  return Value::Double(r);
}

Value Numeric(const Value& v) {
  if (v.IsEmpty()) return Value::Integer(0);
  if (v.IsString()) return Value::Double(v.ToDouble());
  if (v.type() == Type::kBoolean) return Value::Integer(v.bool_value() ? -1 : 0);
  return v;
}

Value FnAbs(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  Value v = Numeric(a[0]);
  switch (v.type()) {
    case Type::kInteger: return v.long_value() == -32768 ? Value::Long(32768) : Value::Integer(static_cast<std::int16_t>(std::abs(v.long_value())));
    case Type::kLong: if (v.long_value() == INT32_MIN) return Value::Double(2147483648.0); return Value::Long(std::abs(v.long_value()));
    case Type::kByte: return v;
    case Type::kSingle: return Value::Single(static_cast<float>(std::fabs(v.double_value())));
    case Type::kDate: return Value::Date(std::fabs(v.double_value()));
    default: return Value::Double(std::fabs(v.ToDouble()));
  }
}

Value FnSgn(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  double d = Numeric(a[0]).ToDouble();
  return Value::Integer(static_cast<std::int16_t>(d > 0 ? 1 : d < 0 ? -1 : 0));
}

Value Math(const Value& v, double (*fn)(double), bool positive_only = false, bool non_negative = false) {
  if (v.IsNull()) return Value::Null();
  double d = v.ToDouble();
  if (positive_only && d <= 0) Raise(kInvalidCall);
  if (non_negative && d < 0) Raise(kInvalidCall);
  double r = fn(d);
  if (std::isinf(r) || std::isnan(r)) Raise(kOverflow);
  return Value::Double(r);
}
Value FnSqr(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::sqrt(d); }, false, true); }
Value FnExp(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::exp(d); }); }
Value FnLog(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::log(d); }, true); }
Value FnSin(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::sin(d); }); }
Value FnCos(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::cos(d); }); }
Value FnTan(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::tan(d); }); }
Value FnAtn(Interpreter&, Args& a) { return Math(a[0], [](double d) { return std::atan(d); }); }

Value FnRnd(Interpreter& in, Args& a) {
  double n = Has(a, 0) ? a[0].ToDouble() : 1;
  if (n < 0) {
    in.random().seed(static_cast<std::uint32_t>(static_cast<std::int64_t>(n * 1000003)));
  } else if (n == 0) {
    return Value::Single(in.last_random());
  }
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  float r = dist(in.random());
  if (r >= 1.0f) r = 0.0f;
  in.last_random() = r;
  return Value::Single(r);
}

Value FnRandomize(Interpreter& in, Args& a) {
  std::uint32_t seed = Has(a, 0) ? static_cast<std::uint32_t>(a[0].ToDouble() * 1000003)
                                 : static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  in.random().seed(seed);
  return Value();
}

// ---- tests ----

Value FnIsNumeric(Interpreter&, Args& a) {
  const Value& v = a[0];
  if (v.IsString()) {
    double d;
    return Value::Boolean(ParseNumber(v.string_value(), &d));
  }
  if (v.type() == Type::kDate) return Value::Boolean(false);
  return Value::Boolean(v.IsNumeric());
}
Value FnIsEmpty(Interpreter&, Args& a) { return Value::Boolean(a[0].IsEmpty()); }
Value FnIsNull(Interpreter&, Args& a) { return Value::Boolean(a[0].IsNull()); }
Value FnIsArray(Interpreter&, Args& a) { return Value::Boolean(a[0].IsArray()); }
Value FnIsObject(Interpreter&, Args& a) { return Value::Boolean(a[0].IsObject()); }
Value FnIsDate(Interpreter&, Args& a) {
  if (a[0].type() == Type::kDate) return Value::Boolean(true);
  if (!a[0].IsString()) return Value::Boolean(false);
  double d;
  return Value::Boolean(ParseDate(a[0].string_value(), &d));
}
Value FnTypeName(Interpreter&, Args& a) { return Str(TypeNameOf(a[0])); }
Value FnVarType(Interpreter&, Args& a) {
  return Value::Integer(static_cast<std::int16_t>(static_cast<std::uint16_t>(a[0].type())));
}

// ---- arrays ----

Value FnArray(Interpreter&, Args& a) {
  std::vector<Value> items;
  for (Value& v : a) items.push_back(Assignable(v));
  return Value::FromArray(MakeArray(std::move(items)));
}

Value Bound(Args& a, bool upper) {
  if (!a[0].IsArray()) Raise(kTypeMismatch);
  const Array& arr = *a[0].array_ptr();
  std::int32_t dim = LongArg(a, 1, 1);
  if (dim < 1 || static_cast<size_t>(dim) > arr.upper.size()) Raise(kSubscriptOutOfRange);
  return Value::Long(upper ? arr.upper[static_cast<size_t>(dim - 1)] : 0);
}
Value FnUBound(Interpreter&, Args& a) { return Bound(a, true); }
Value FnLBound(Interpreter&, Args& a) { return Bound(a, false); }

// ---- dates ----

Value FnNow(Interpreter&, Args&) { return Value::Date(NowDate()); }
Value FnDate(Interpreter&, Args&) { return Value::Date(std::floor(NowDate())); }
Value FnTime(Interpreter&, Args&) {
  double d = NowDate();
  return Value::Date(d - std::floor(d));
}
Value FnTimer(Interpreter&, Args&) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return Value::Single(static_cast<float>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + ms / 1000.0));
}

bool DatePartsOf(const Value& v, DateParts* p) {
  if (v.IsNull()) return false;
  *p = SplitDate(v.ToDate());
  return true;
}

template <int DateParts::*Field>
Value DateField(Interpreter&, Args& a) {
  DateParts p;
  if (!DatePartsOf(a[0], &p)) return Value::Null();
  return Value::Integer(static_cast<std::int16_t>(p.*Field));
}

int FirstDay(const Args& a, size_t i) {
  std::int32_t f = LongArg(a, i, 1);
  if (f == 0) f = 1;
  if (f < 1 || f > 7) Raise(kInvalidCall);
  return f;
}

Value FnWeekday(Interpreter&, Args& a) {
  DateParts p;
  if (!DatePartsOf(a[0], &p)) return Value::Null();
  int first = FirstDay(a, 1);
  return Value::Integer(static_cast<std::int16_t>((p.weekday - first + 7) % 7 + 1));
}

Value Serial(double days) {
  if (days < -657434.0 || days >= 2958466.0) Raise(kInvalidCall);
  return Value::Date(days);
}

Value FnDateSerial(Interpreter&, Args& a) {
  double d;
  if (!DateFromParts(a[0].ToLong(), a[1].ToLong(), a[2].ToLong(), &d)) Raise(kInvalidCall);
  return Value::Date(d);
}

Value FnTimeSerial(Interpreter&, Args& a) {
  double t = TimeFromParts(a[0].ToLong(), a[1].ToLong(), a[2].ToLong());
  // A negative time counts back from midnight of day 0, as a date does.
  if (t < 0) {
    double day = std::floor(t);
    return Value::Date(day - (t - day));
  }
  return Value::Date(t);
}

Value FnDateValue(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  return Value::Date(std::trunc(a[0].ToDate()));
}

Value FnTimeValue(Interpreter&, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  double d = a[0].ToDate();
  return Value::Date(std::fabs(d - std::trunc(d)));
}

// Interval names of DateAdd, DateDiff and DatePart.
enum Interval { kYear, kQuarter, kMonthI, kDayOfYear, kDayI, kWeekday, kWeek, kHourI, kMinuteI, kSecondI };

Interval IntervalOf(const Value& v) {
  std::wstring s = LowerName(v.ToString());
  static const std::pair<const wchar_t*, Interval> kNames[] = {
      {L"yyyy", kYear}, {L"q", kQuarter}, {L"m", kMonthI}, {L"y", kDayOfYear}, {L"d", kDayI},
      {L"w", kWeekday}, {L"ww", kWeek}, {L"h", kHourI}, {L"n", kMinuteI}, {L"s", kSecondI}};
  for (auto& [n, i] : kNames) {
    if (s == n) return i;
  }
  Raise(kInvalidCall);
}

// Date and time as a day count and seconds into the day, so that adding
// keeps the time of day for dates before 1899-12-30 too.
double Combine(double day, double seconds) {
  double t = seconds / 86400.0;
  return day < 0 ? day - t : day + t;
}

Value FnDateAdd(Interpreter&, Args& a) {
  Interval iv = IntervalOf(a[0]);
  double n = std::trunc(a[1].ToDouble());
  if (a[2].IsNull()) return Value::Null();
  double date = a[2].ToDate();
  DateParts p = SplitDate(date);
  double secs = p.hour * 3600.0 + p.minute * 60 + p.second;
  double base;
  (void)DateFromParts(p.year, p.month, p.day, &base);
  switch (iv) {
    case kYear: case kQuarter: case kMonthI: {
      long long months = static_cast<long long>(n) * (iv == kYear ? 12 : iv == kQuarter ? 3 : 1);
      long long total = p.year * 12LL + (p.month - 1) + months;
      int y = static_cast<int>(total / 12), m = static_cast<int>(total % 12) + 1;
      static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int len = kLen[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 1 : 0);
      double d;
      if (y < 100 || y > 9999 || !DateFromParts(y, m, std::min(p.day, len), &d)) Raise(kInvalidCall);
      return Serial(Combine(d, secs));
    }
    case kDayOfYear: case kDayI: case kWeekday: return Serial(Combine(base + n, secs));
    case kWeek: return Serial(Combine(base + 7 * n, secs));
    default: {
      double unit = iv == kHourI ? 3600 : iv == kMinuteI ? 60 : 1;
      // On a straight line of seconds from day 0, then split back.
      double abs_secs = base * 86400.0 + secs + n * unit;
      double day = std::floor(abs_secs / 86400.0);
      return Serial(Combine(day, abs_secs - day * 86400.0));
    }
  }
}

// Seconds since day 0 on a straight time line.
double Linear(double date) {
  double day = std::trunc(date);
  double frac = std::fabs(date - day);
  return day * 86400.0 + std::round(frac * 86400.0);
}

Value FnDateDiff(Interpreter&, Args& a) {
  Interval iv = IntervalOf(a[0]);
  if (a[1].IsNull() || a[2].IsNull()) return Value::Null();
  double d1 = a[1].ToDate(), d2 = a[2].ToDate();
  DateParts p1 = SplitDate(d1), p2 = SplitDate(d2);
  double l1 = Linear(d1), l2 = Linear(d2);
  double day1 = std::floor(l1 / 86400.0), day2 = std::floor(l2 / 86400.0);
  long long r = 0;
  switch (iv) {
    case kYear: r = p2.year - p1.year; break;
    case kQuarter: r = (p2.year * 4LL + (p2.month - 1) / 3) - (p1.year * 4LL + (p1.month - 1) / 3); break;
    case kMonthI: r = (p2.year * 12LL + p2.month) - (p1.year * 12LL + p1.month); break;
    case kDayOfYear: case kDayI: r = static_cast<long long>(day2 - day1); break;
    case kWeekday: r = static_cast<long long>((day2 - day1) / 7); break;
    case kWeek: {
      int first = FirstDay(a, 3);
      // Count the first-days-of-week crossed.
      auto week = [first](double day) {
        long long wd = (static_cast<long long>(day) + 6 - (first - 1)) % 7;  // day 0 was a Saturday
        if (wd < 0) wd += 7;
        return static_cast<long long>(std::floor((day - static_cast<double>(wd)) / 7));
      };
      r = week(day2) - week(day1);
      break;
    }
    case kHourI: r = static_cast<long long>(std::floor(l2 / 3600) - std::floor(l1 / 3600)); break;
    case kMinuteI: r = static_cast<long long>(std::floor(l2 / 60) - std::floor(l1 / 60)); break;
    case kSecondI: r = static_cast<long long>(l2 - l1); break;
  }
  if (r >= INT32_MIN && r <= INT32_MAX) return Value::Long(static_cast<std::int32_t>(r));
  return Value::Double(static_cast<double>(r));
}

Value FnDatePart(Interpreter&, Args& a) {
  Interval iv = IntervalOf(a[0]);
  if (a[1].IsNull()) return Value::Null();
  double d = a[1].ToDate();
  DateParts p = SplitDate(d);
  int first = FirstDay(a, 2);
  double jan1;
  (void)DateFromParts(p.year, 1, 1, &jan1);
  int day_of_year = static_cast<int>(std::trunc(d) - jan1) + 1;
  int r = 0;
  switch (iv) {
    case kYear: r = p.year; break;
    case kQuarter: r = (p.month - 1) / 3 + 1; break;
    case kMonthI: r = p.month; break;
    case kDayOfYear: r = day_of_year; break;
    case kDayI: r = p.day; break;
    case kWeekday: r = (p.weekday - first + 7) % 7 + 1; break;
    case kWeek: {
      int jan1_wd = (SplitDate(jan1).weekday - first + 7) % 7;  // 0 = first day of week
      r = (day_of_year - 1 + jan1_wd) / 7 + 1;
      break;
    }
    case kHourI: r = p.hour; break;
    case kMinuteI: r = p.minute; break;
    case kSecondI: r = p.second; break;
  }
  return Value::Integer(static_cast<std::int16_t>(r));
}

Value FnFormatDateTime(Interpreter&, Args& a) {
  if (a[0].IsNull()) Raise(kInvalidUseOfNull);
  std::int32_t format = LongArg(a, 1, 0);
  if (format < 0 || format > 4) Raise(kInvalidCall);
  return Str(FormatDate(a[0].ToDate(), format));
}

Value FnMonthName(Interpreter&, Args& a) {
  std::int32_t m = a[0].ToLong();
  if (m < 1 || m > 12) Raise(kInvalidCall);
  return Str(MonthNameOf(m, Has(a, 1) && a[1].ToBoolean()));
}

Value FnWeekdayName(Interpreter&, Args& a) {
  std::int32_t w = a[0].ToLong();
  if (w < 1 || w > 7) Raise(kInvalidCall);
  int first = FirstDay(a, 2);
  return Str(WeekdayNameOf((w - 1 + first - 1) % 7 + 1, Has(a, 1) && a[1].ToBoolean()));
}

// ---- formatting ----

// FormatNumber(value, digits = 2, leading zero = true, parentheses = false,
// grouping = true); -2 (vbUseDefault) takes the default.
Value FnFormatNumber(Interpreter&, Args& a) {
  if (a[0].IsNull()) Raise(kInvalidUseOfNull);
  double d = a[0].ToDouble();
  std::int32_t digits = LongArg(a, 1, -1);
  if (digits == -1 || digits == -2) digits = 2;
  if (digits < 0 || digits > 255) Raise(kInvalidCall);
  auto tristate = [&](size_t i, bool fallback) {
    std::int32_t v = LongArg(a, i, -2);
    return v == -2 ? fallback : v != 0;
  };
  bool leading = tristate(2, true), parens = tristate(3, false), group = tristate(4, true);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::min(digits, 100)), std::fabs(d));
  std::string s = buf;
  bool negative = d < 0 && s.find_first_not_of("0.") != std::string::npos;
  size_t dot = s.find('.');
  std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot);
  if (group) {
    std::string g;
    for (size_t i = 0; i < whole.size(); ++i) {
      if (i && (whole.size() - i) % 3 == 0) g += ',';
      g += whole[i];
    }
    whole = g;
  }
  if (!leading && whole == "0" && !frac.empty()) whole.clear();
  std::string out = whole + frac;
  if (negative) out = parens ? "(" + out + ")" : "-" + out;
  return Str(std::wstring(out.begin(), out.end()));
}

// ---- objects ----

Value FnCreateObject(Interpreter& in, Args& a) { return in.CreateObject(a[0].ToString()); }
Value FnErr(Interpreter& in, Args&) { return Value::FromObject(in.ErrAsObject()); }
Value FnEval(Interpreter& in, Args& a) { return in.EvalText(a[0].ToString()); }
Value FnExecute(Interpreter& in, Args& a) {
  in.ExecuteText(a[0].ToString(), false);
  return Value();
}
Value FnExecuteGlobal(Interpreter& in, Args& a) {
  in.ExecuteText(a[0].ToString(), true);
  return Value();
}
Value FnGetRef(Interpreter& in, Args& a) { return in.ProcedureRef(a[0].ToString()); }
Value FnScriptEngine(Interpreter&, Args&) { return Str(L"VBScript"); }
Value FnMajor(Interpreter&, Args&) { return Value::Long(5); }
Value FnMinor(Interpreter&, Args&) { return Value::Long(8); }
Value FnBuild(Interpreter&, Args&) { return Value::Long(1); }

const Builtin kBuiltins[] = {
    {L"Len", 1, 1, FnLen}, {L"Left", 2, 2, FnLeft}, {L"Right", 2, 2, FnRight},
    {L"Mid", 2, 3, FnMid}, {L"InStr", 2, 4, FnInStr}, {L"InStrRev", 2, 4, FnInStrRev},
    {L"Replace", 3, 6, FnReplace}, {L"UCase", 1, 1, FnUCase}, {L"LCase", 1, 1, FnLCase},
    {L"Trim", 1, 1, FnTrim}, {L"LTrim", 1, 1, FnLTrim}, {L"RTrim", 1, 1, FnRTrim},
    {L"Space", 1, 1, FnSpace}, {L"String", 2, 2, FnString}, {L"StrComp", 2, 3, FnStrComp},
    {L"StrReverse", 1, 1, FnStrReverse}, {L"Chr", 1, 1, FnChr}, {L"ChrW", 1, 1, FnChr},
    {L"Asc", 1, 1, FnAsc}, {L"AscW", 1, 1, FnAsc}, {L"Split", 1, 4, FnSplit},
    {L"Join", 1, 2, FnJoin}, {L"Filter", 2, 4, FnFilter},
    {L"CStr", 1, 1, FnCStr}, {L"CInt", 1, 1, FnCInt}, {L"CLng", 1, 1, FnCLng},
    {L"CDbl", 1, 1, FnCDbl}, {L"CSng", 1, 1, FnCSng}, {L"CBool", 1, 1, FnCBool},
    {L"CByte", 1, 1, FnCByte}, {L"CDate", 1, 1, FnCDate}, {L"CCur", 1, 1, FnCCur},
    {L"Hex", 1, 1, FnHex}, {L"Oct", 1, 1, FnOct}, {L"Int", 1, 1, FnInt}, {L"Fix", 1, 1, FnFix},
    {L"Round", 1, 2, FnRound}, {L"Abs", 1, 1, FnAbs}, {L"Sgn", 1, 1, FnSgn},
    {L"Sqr", 1, 1, FnSqr}, {L"Exp", 1, 1, FnExp}, {L"Log", 1, 1, FnLog}, {L"Sin", 1, 1, FnSin},
    {L"Cos", 1, 1, FnCos}, {L"Tan", 1, 1, FnTan}, {L"Atn", 1, 1, FnAtn}, {L"Rnd", 0, 1, FnRnd},
    {L"Randomize", 0, 1, FnRandomize},
    {L"IsNumeric", 1, 1, FnIsNumeric}, {L"IsEmpty", 1, 1, FnIsEmpty}, {L"IsNull", 1, 1, FnIsNull},
    {L"IsArray", 1, 1, FnIsArray}, {L"IsDate", 1, 1, FnIsDate}, {L"IsObject", 1, 1, FnIsObject},
    {L"TypeName", 1, 1, FnTypeName}, {L"VarType", 1, 1, FnVarType},
    {L"Array", 0, 1 << 16, FnArray}, {L"UBound", 1, 2, FnUBound}, {L"LBound", 1, 2, FnLBound},
    {L"Now", 0, 0, FnNow}, {L"Date", 0, 0, FnDate}, {L"Time", 0, 0, FnTime},
    {L"Timer", 0, 0, FnTimer}, {L"Year", 1, 1, DateField<&DateParts::year>}, {L"Month", 1, 1, DateField<&DateParts::month>},
    {L"Day", 1, 1, DateField<&DateParts::day>}, {L"Hour", 1, 1, DateField<&DateParts::hour>}, {L"Minute", 1, 1, DateField<&DateParts::minute>},
    {L"Second", 1, 1, DateField<&DateParts::second>}, {L"Weekday", 1, 2, FnWeekday}, {L"DateAdd", 3, 3, FnDateAdd},
    {L"DateDiff", 3, 5, FnDateDiff}, {L"DatePart", 2, 4, FnDatePart},
    {L"DateSerial", 3, 3, FnDateSerial}, {L"TimeSerial", 3, 3, FnTimeSerial},
    {L"DateValue", 1, 1, FnDateValue}, {L"TimeValue", 1, 1, FnTimeValue},
    {L"FormatDateTime", 1, 2, FnFormatDateTime}, {L"MonthName", 1, 2, FnMonthName},
    {L"WeekdayName", 1, 3, FnWeekdayName}, {L"FormatNumber", 1, 5, FnFormatNumber},
    {L"CreateObject", 1, 2, FnCreateObject}, {L"Err", 0, 0, FnErr},
    {L"Eval", 1, 1, FnEval}, {L"Execute", 1, 1, FnExecute}, {L"ExecuteGlobal", 1, 1, FnExecuteGlobal},
    {L"GetRef", 1, 1, FnGetRef},
    {L"ScriptEngine", 0, 0, FnScriptEngine}, {L"ScriptEngineMajorVersion", 0, 0, FnMajor},
    {L"ScriptEngineMinorVersion", 0, 0, FnMinor}, {L"ScriptEngineBuildVersion", 0, 0, FnBuild},
};

struct ConstantEntry {
  const wchar_t* name;
  Value value;
};

const std::unordered_map<std::wstring, Value>& Constants() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::wstring, Value>;
    auto i = [&](const wchar_t* n, int v) { (*m)[LowerName(n)] = Value::Number(v); };
    auto s = [&](const wchar_t* n, const std::wstring& v) { (*m)[LowerName(n)] = Value::String(v); };
    s(L"vbCrLf", L"\r\n"); s(L"vbNewLine", L"\r\n"); s(L"vbCr", L"\r"); s(L"vbLf", L"\n");
    s(L"vbTab", L"\t"); s(L"vbNullString", L""); s(L"vbNullChar", std::wstring(1, L'\0'));
    s(L"vbBack", L"\b"); s(L"vbFormFeed", L"\f"); s(L"vbVerticalTab", L"\v");
    (*m)[L"vbobjecterror"] = Value::Long(-2147221504);
    i(L"vbBinaryCompare", 0); i(L"vbTextCompare", 1); i(L"vbDatabaseCompare", 2);
    i(L"vbUseSystemDayOfWeek", 0); i(L"vbSunday", 1); i(L"vbMonday", 2); i(L"vbTuesday", 3);
    i(L"vbWednesday", 4); i(L"vbThursday", 5); i(L"vbFriday", 6); i(L"vbSaturday", 7);
    i(L"vbUseSystem", 0); i(L"vbFirstJan1", 1); i(L"vbFirstFourDays", 2); i(L"vbFirstFullWeek", 3);
    i(L"vbGeneralDate", 0); i(L"vbLongDate", 1); i(L"vbShortDate", 2); i(L"vbLongTime", 3);
    i(L"vbShortTime", 4); i(L"vbUseDefault", -2); i(L"vbTrue", -1); i(L"vbFalse", 0);
    i(L"vbEmpty", 0); i(L"vbNull", 1); i(L"vbInteger", 2); i(L"vbLong", 3); i(L"vbSingle", 4);
    i(L"vbDouble", 5); i(L"vbCurrency", 6); i(L"vbDate", 7); i(L"vbString", 8); i(L"vbObject", 9);
    i(L"vbError", 10); i(L"vbBoolean", 11); i(L"vbVariant", 12); i(L"vbDataObject", 13);
    i(L"vbDecimal", 14); i(L"vbByte", 17); i(L"vbArray", 8192);
    i(L"vbOKOnly", 0); i(L"vbOKCancel", 1); i(L"vbAbortRetryIgnore", 2); i(L"vbYesNoCancel", 3);
    i(L"vbYesNo", 4); i(L"vbRetryCancel", 5); i(L"vbCritical", 16); i(L"vbQuestion", 32);
    i(L"vbExclamation", 48); i(L"vbInformation", 64); i(L"vbOK", 1); i(L"vbCancel", 2);
    i(L"vbAbort", 3); i(L"vbRetry", 4); i(L"vbIgnore", 5); i(L"vbYes", 6); i(L"vbNo", 7);
    return m;
  }();
  return *table;
}

}  // namespace

int FindBuiltin(const std::wstring& lower) {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::wstring, int>;
    for (size_t i = 0; i < sizeof kBuiltins / sizeof kBuiltins[0]; ++i) {
      (*m)[LowerName(kBuiltins[i].name)] = static_cast<int>(i);
    }
    return m;
  }();
  auto it = index->find(lower);
  return it == index->end() ? -1 : it->second;
}

const Builtin& GetBuiltin(int index) { return kBuiltins[index]; }

bool FindConstant(const std::wstring& lower, Value* out) {
  auto it = Constants().find(lower);
  if (it == Constants().end()) return false;
  *out = it->second;
  return true;
}

}  // namespace vbs
