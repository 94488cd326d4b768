// The language's operators over variants: result subtypes, promotion on
// overflow, Null propagation, and comparison of mixed subtypes.
#include <cmath>
#include <cstdint>

#include "platform/vbscript/datetime.h"
#include "platform/vbscript/errors.h"
#include "platform/vbscript/interpreter.h"

namespace vbs {
namespace {

// Order of the numeric subtypes for the result of arithmetic.
enum Rank { kRByte = 0, kRInteger = 1, kRLong = 2, kRSingle = 3, kRDouble = 4, kRCurrency = 5 };

// Empty and Boolean rank as Integer and Error as Long; Double, Date, String and any other subtype
// rank as Double. Byte plus Boolean thus takes Integer rank.
Rank RankOf(const Value& v) {
  switch (v.type()) {
    case Type::kByte: return kRByte;
    case Type::kEmpty: case Type::kBoolean: case Type::kInteger: return kRInteger;
    case Type::kLong: case Type::kError: return kRLong;
    case Type::kSingle: return kRSingle;
    case Type::kCurrency: return kRCurrency;
    default: return kRDouble;  // Double, Date, String
  }
}

// An object stands for its default value; Nothing raises object not set through DefaultValue.
Value Unwrap(const Value& v) { return v.IsObject() ? DefaultValue(v) : v; }

// The smallest subtype at or above the rank that holds an integer result.
Value IntegerResult(long long r, Rank rank) {
  // Integer 32767 + 1 gives 32768, which misses the Integer range and becomes Long; a result
  // beyond Long becomes Double. Byte 200 + 100 gives Integer 300.
  if (rank == kRByte && r >= 0 && r <= 255) return Value::Byte(static_cast<std::uint8_t>(r));
  if (rank <= kRInteger && r >= -32768 && r <= 32767) return Value::Integer(static_cast<std::int16_t>(r));
  if (r >= INT32_MIN && r <= INT32_MAX) return Value::Long(static_cast<std::int32_t>(r));
  return Value::Double(static_cast<double>(r));
}

Value FloatResult(double r, Rank rank) {
  // Infinite or NaN results raise overflow; a Single result too large for a float widens to
  // Double.
  if (std::isinf(r) || std::isnan(r)) Raise(kOverflow);
  if (rank == kRSingle) {
    if (std::fabs(r) <= 3.402823466e38) return Value::Single(static_cast<float>(r));
    return Value::Double(r);
  }
  if (rank == kRCurrency) return Value::Currency(r);
  return Value::Double(r);
}

bool IsIntegral(const Value& v) {
  Type t = v.type();
  return t == Type::kInteger || t == Type::kLong || t == Type::kByte || t == Type::kBoolean ||
         t == Type::kEmpty;
}

long long IntegerOf(const Value& v) {
  // True counts as -1, as in the bitwise operators.
  if (v.type() == Type::kBoolean) return v.bool_value() ? -1 : 0;
  if (v.type() == Type::kEmpty) return 0;
  return v.long_value();
}

// For \ and Mod: both sides rounded to whole numbers.
long long Whole(const Value& v) {
  if (IsIntegral(v)) return IntegerOf(v);
  // Non-integral values round half to even first: 2.5 gives 2, 3.5 gives 4; outside the Long range
  // they raise overflow.
  double d = RoundHalfEven(v.ToDouble());
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) Raise(kOverflow);
  return static_cast<long long>(d);
}

}  // namespace

Value DefaultValue(const Value& v) {
  if (!v.object_ptr()) Raise(kObjectNotSet);
  std::vector<Value> none;
  // Member kDefaultMember read with no arguments.
  Value d = v.object_ptr()->Invoke(kDefaultMember, InvokeKind::kGet, none);
  return d;
}

Value Arithmetic(Op op, const Value& a0, const Value& b0) {
  // The common case first: two whole numbers.
  if ((a0.type() == Type::kLong || a0.type() == Type::kInteger) &&
      (b0.type() == Type::kLong || b0.type() == Type::kInteger) && op <= Op::kMul) {
    long long x = a0.long_value(), y = b0.long_value();
    Rank rank = (a0.type() == Type::kLong || b0.type() == Type::kLong) ? kRLong : kRInteger;
    switch (op) {
      case Op::kAdd: return IntegerResult(x + y, rank);
      case Op::kSub: return IntegerResult(x - y, rank);
      case Op::kMul: return IntegerResult(x * y, rank);
      default: break;
    }
  }
  // Null is checked before and after unwrapping, since an object's default value can itself be
  // Null.
  if (a0.IsNull() || b0.IsNull()) return Value::Null();
  const Value a = Unwrap(a0), b = Unwrap(b0);
  if (a.IsNull() || b.IsNull()) return Value::Null();
  if (a.IsArray() || b.IsArray()) Raise(kTypeMismatch);
  // Only two strings concatenate under +; "1" + 2 ranks as Double and gives Double 3.
  if (op == Op::kAdd && a.IsString() && b.IsString()) return Concat(a, b);
  const bool date = a.type() == Type::kDate || b.type() == Type::kDate;
  Rank rank = std::max(RankOf(a), RankOf(b));
  if (op == Op::kAdd && a.IsEmpty() && b.IsEmpty()) return Value::Integer(0);
  switch (op) {
    case Op::kAdd: case Op::kSub: case Op::kMul: {
      // Date minus Date is a plain Double count of days; other sums with a Date stay a Date and
      // must lie within the range checked below, else overflow.
      if (date && op != Op::kMul) {
        double r = op == Op::kAdd ? a.ToDouble() + b.ToDouble() : a.ToDouble() - b.ToDouble();
        if (op == Op::kSub && a.type() == Type::kDate && b.type() == Type::kDate) return Value::Double(r);
        if (r < -657434.0 || r >= 2958466.0) Raise(kOverflow);
        return Value::Date(r);
      }
      // Whole operands stay whole: Byte 200 * Byte 2 gives 400, which IntegerResult stores as
      // Integer.
      if (IsIntegral(a) && IsIntegral(b)) {
        long long x = IntegerOf(a), y = IntegerOf(b);
        long long r = op == Op::kAdd ? x + y : op == Op::kSub ? x - y : x * y;
        return IntegerResult(r, rank);
      }
      double x = a.ToDouble(), y = b.ToDouble();
      double r = op == Op::kAdd ? x + y : op == Op::kSub ? x - y : x * y;
      return FloatResult(r, rank);
    }
    case Op::kDiv: {
      double x = a.ToDouble(), y = b.ToDouble();
      // 0 / 0 raises overflow, any other x / 0 division by zero.
      if (y == 0) Raise(x == 0 ? kOverflow : kDivisionByZero);
      // The quotient is Single only when the rank is Single and neither side is a string; Integer
      // / Integer gives Double.
      return FloatResult(x / y, rank == kRSingle && a.type() != Type::kString && b.type() != Type::kString
                                    ? kRSingle : kRDouble);
    }
    case Op::kIntDiv: case Op::kMod: {
      long long x = Whole(a), y = Whole(b);
      if (y == 0) Raise(kDivisionByZero);
      long long r = op == Op::kIntDiv ? x / y : x % y;
      // The result keeps Byte or Integer rank when both sides are at most Integer; otherwise Long.
      Rank ir = (RankOf(a) <= kRInteger && RankOf(b) <= kRInteger) ? std::max(RankOf(a), RankOf(b)) : kRLong;
      return IntegerResult(r, ir);
    }
    case Op::kPow: {
      double x = a.ToDouble(), y = b.ToDouble();
      // Zero to a negative power, and a negative base with a fractional power, raise invalid call.
      if (x == 0 && y < 0) Raise(kInvalidCall);
      if (x < 0 && y != std::trunc(y)) Raise(kInvalidCall);
      return FloatResult(std::pow(x, y), kRDouble);
    }
    default:
      Raise(kTypeMismatch);
  }
}

Value Concat(const Value& a0, const Value& b0) {
  // Only two Nulls give Null; one Null side counts as an empty string, so "a" & Null is "a".
  if (a0.IsNull() && b0.IsNull()) return Value::Null();
  const Value a = Unwrap(a0), b = Unwrap(b0);
  if (a.IsArray() || b.IsArray()) Raise(kTypeMismatch);
  std::wstring s = a.IsNull() ? L"" : a.ToString();
  const std::wstring t = b.IsNull() ? L"" : b.ToString();
  // The combined length is checked before appending.
  CheckStringLength(s.size() + t.size());
  s += t;
  return Value::String(std::move(s));
}

Value Negate(const Value& a0) {
  if (a0.IsNull()) return Value::Null();
  const Value a = Unwrap(a0);
  switch (a.type()) {
    case Type::kEmpty: return Value::Integer(0);
    case Type::kNull: return Value::Null();
    // Negating True gives Integer 1 and Empty gives Integer 0; Integer -32768 negated reaches
    // 32768 and becomes Long through IntegerResult.
    case Type::kBoolean: return Value::Integer(a.bool_value() ? 1 : 0);
    case Type::kByte: return IntegerResult(-static_cast<long long>(a.long_value()), kRInteger);
    case Type::kInteger: return IntegerResult(-static_cast<long long>(a.long_value()), kRInteger);
    case Type::kLong: return IntegerResult(-static_cast<long long>(a.long_value()), kRLong);
    case Type::kSingle: return Value::Single(static_cast<float>(-a.double_value()));
    case Type::kDate: return Value::Date(-a.double_value());
    case Type::kCurrency: return Value::Currency(-a.double_value());
    default: return Value::Double(-a.ToDouble());
  }
}

Value LogicalNot(const Value& a0) {
  if (a0.IsNull()) return Value::Null();
  const Value a = Unwrap(a0);
  switch (a.type()) {
    case Type::kNull: return Value::Null();
    case Type::kBoolean: return Value::Boolean(!a.bool_value());
    case Type::kEmpty: return Value::Integer(-1);
    // Byte stays in 8 bits: Not of Byte 0 is 255. Not Empty is Integer -1.
    case Type::kByte: return Value::Byte(static_cast<std::uint8_t>(~a.long_value() & 0xFF));
    case Type::kInteger: return Value::Integer(static_cast<std::int16_t>(~a.long_value()));
    default: return Value::Long(~a.ToLong());
  }
}

Value Logical(Op op, const Value& a0, const Value& b0) {
  const Value a = Unwrap(a0), b = Unwrap(b0);
  if (a.IsNull() || b.IsNull()) {
    // Three-valued logic: Null And False is False, Null And 0 is Integer 0, Null Or True is True;
    // only a Boolean True counts as true, so Null Or 5 is Null.
    const Value& other = a.IsNull() ? b : a;
    const bool other_false = !other.IsNull() && other.ToDouble() == 0;
    const bool other_true = !other.IsNull() && other.type() == Type::kBoolean && other.bool_value();
    switch (op) {
      case Op::kAnd: return other_false ? (other.type() == Type::kBoolean ? Value::Boolean(false) : Value::Integer(0)) : Value::Null();
      case Op::kOr: return other_true ? Value::Boolean(true) : Value::Null();
      case Op::kImp:
        // Null Imp True is True and False Imp Null is True; Xor and Eqv with Null are always Null.
        if (a.IsNull()) return other_true ? Value::Boolean(true) : Value::Null();
        return other_false ? Value::Boolean(true) : Value::Null();
      default: return Value::Null();
    }
  }
  if (a.type() == Type::kBoolean && b.type() == Type::kBoolean) {
    bool x = a.bool_value(), y = b.bool_value();
    switch (op) {
      case Op::kAnd: return Value::Boolean(x && y);
      case Op::kOr: return Value::Boolean(x || y);
      case Op::kXor: return Value::Boolean(x != y);
      case Op::kEqv: return Value::Boolean(x == y);
      case Op::kImp: return Value::Boolean(!x || y);
      default: break;
    }
  }
  // The bitwise forms work on whole numbers, so 2.5 And 3 uses 2 And 3.
  long long x = Whole(a), y = Whole(b);
  long long r = 0;
  switch (op) {
    case Op::kAnd: r = x & y; break;
    case Op::kOr: r = x | y; break;
    case Op::kXor: r = x ^ y; break;
    case Op::kEqv: r = ~(x ^ y); break;
    case Op::kImp: r = ~x | y; break;
    default: Raise(kTypeMismatch);
  }
  // Booleans rank as Integer here, so True And 12 is -1 And 12, Integer 12; two Bytes give a Byte
  // and anything ranked Long or above gives Long.
  Rank ra = a.type() == Type::kBoolean ? kRInteger : RankOf(a);
  Rank rb = b.type() == Type::kBoolean ? kRInteger : RankOf(b);
  if (ra == kRByte && rb == kRByte) return Value::Byte(static_cast<std::uint8_t>(r & 0xFF));
  if (ra <= kRInteger && rb <= kRInteger) return Value::Integer(static_cast<std::int16_t>(r));
  return Value::Long(static_cast<std::int32_t>(r));
}

int CompareValues(const Value& a0, const Value& b0, bool text, bool literal_hint) {
  // 2 stands for an unordered comparison with Null, which Comparison turns into a Null result.
  if (a0.IsNull() || b0.IsNull()) return 2;
  const Value a = Unwrap(a0), b = Unwrap(b0);
  if (a.IsNull() || b.IsNull()) return 2;
  if (a.IsArray() || b.IsArray() || a.IsObject() || b.IsObject()) Raise(kTypeMismatch);
  auto cmp_num = [](double x, double y) { return x < y ? -1 : x > y ? 1 : 0; };
  auto cmp_str = [text](const std::wstring& x, const std::wstring& y) {
    int r = text ? LowerName(x).compare(LowerName(y)) : x.compare(y);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  };
  if (a.IsEmpty() && b.IsEmpty()) return 0;
  if (a.IsString() && b.IsString()) return cmp_str(a.string_value(), b.string_value());
  // Empty compares as "" against a string and as 0 against anything else.
  if (a.IsEmpty()) return b.IsString() ? cmp_str(L"", b.string_value()) : cmp_num(0, b.ToDouble());
  if (b.IsEmpty()) return a.IsString() ? cmp_str(a.string_value(), L"") : cmp_num(a.ToDouble(), 0);
  if (a.IsString() != b.IsString()) {
    const Value& s = a.IsString() ? a : b;
    const Value& n = a.IsString() ? b : a;
    double d;
    // With literal_hint the string is tried as a date (when the other side is a Date), then as a
    // number, then compared as text against a Boolean; each result is computed
    // number-versus-string and negated when the string is on the left.
    if (literal_hint && n.type() == Type::kDate && ParseDate(s.string_value(), &d)) {
      int r = cmp_num(n.ToDouble(), d);
      return a.IsString() ? -r : r;
    }
    // For 5 < "10" with the hint, ParseNumber gives 10 and cmp_num(5, 10) is -1; without the hint
    // 5 is less than any string.
    if (literal_hint && ParseNumber(s.string_value(), &d)) {
      int r = cmp_num(n.ToDouble(), d);
      return a.IsString() ? -r : r;
    }
    if (literal_hint && n.type() == Type::kBoolean) {
      int r = cmp_str(n.ToString(), s.string_value());
      return a.IsString() ? -r : r;
    }
    // A number is less than any text.
    return a.IsString() ? 1 : -1;
  }
  return cmp_num(a.ToDouble(), b.ToDouble());
}

Value Comparison(Op op, const Value& a, const Value& b, bool literal_hint) {
  // Is compares object identity and never reaches CompareValues.
  if (op == Op::kIs) return Value::Boolean(SameObject(a, b));
  // Whole numbers compare without conversions.
  int r;
  if ((a.type() == Type::kLong || a.type() == Type::kInteger) &&
      (b.type() == Type::kLong || b.type() == Type::kInteger)) {
    r = a.long_value() < b.long_value() ? -1 : a.long_value() > b.long_value() ? 1 : 0;
  } else {
    r = CompareValues(a, b, false, literal_hint);
    // Any ordering against Null, even equality, gives Null.
    if (r == 2) return Value::Null();
  }
  switch (op) {
    case Op::kEq: return Value::Boolean(r == 0);
    case Op::kNe: return Value::Boolean(r != 0);
    case Op::kLt: return Value::Boolean(r < 0);
    case Op::kGt: return Value::Boolean(r > 0);
    case Op::kLe: return Value::Boolean(r <= 0);
    case Op::kGe: return Value::Boolean(r >= 0);
    default: Raise(kTypeMismatch);
  }
}

bool SameObject(const Value& a, const Value& b) {
  // Both sides must hold object values; Nothing is a null pointer, and two Nothings compare equal.
  if (!a.IsObject() || !b.IsObject()) Raise(kObjectRequired);
  const Object* x = a.object_ptr();
  const Object* y = b.object_ptr();
  if (!x || !y) return x == y;
  // Identity() of each object is compared, not the pointers themselves.
  return x->Identity() == y->Identity();
}

}  // namespace vbs
