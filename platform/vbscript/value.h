// The variant: every value a script handles.
//
// A Value is a subtype tag plus either an inline number or a shared reference
// (string, object, array). Copying one is cheap: numbers are copied, strings
// are immutable and shared. Arrays have value semantics in the language, so
// the interpreter clones them where the language copies (assignment, ByVal);
// a Value itself shares its array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vbs {

// The subtypes, numbered as VarType reports them.
enum class Type : std::uint16_t {
  kEmpty = 0,
  kNull = 1,
  kInteger = 2,
  kLong = 3,
  kSingle = 4,
  kDouble = 5,
  kCurrency = 6,
  kDate = 7,
  kString = 8,
  kObject = 9,
  kError = 10,
  kBoolean = 11,
  kByte = 17,
  kArray = 0x200C,  // vbArray + vbVariant
};

class Value;
class Object;
struct Array;

using ObjectPtr = std::shared_ptr<Object>;
using ArrayPtr = std::shared_ptr<Array>;

class Value {
 public:
  Value() = default;
  static Value Null() { Value v; v.type_ = Type::kNull; return v; }
  static Value Boolean(bool b) { Value v; v.type_ = Type::kBoolean; v.n_.b = b; return v; }
  static Value Integer(std::int16_t i) { Value v; v.type_ = Type::kInteger; v.n_.l = i; return v; }
  static Value Long(std::int32_t l) { Value v; v.type_ = Type::kLong; v.n_.l = l; return v; }
  static Value Byte(std::uint8_t b) { Value v; v.type_ = Type::kByte; v.n_.l = b; return v; }
  static Value Single(float f) { Value v; v.type_ = Type::kSingle; v.n_.d = f; return v; }
  static Value Double(double d) { Value v; v.type_ = Type::kDouble; v.n_.d = d; return v; }
  static Value Currency(double d) { Value v; v.type_ = Type::kCurrency; v.n_.d = d; return v; }
  static Value Date(double d) { Value v; v.type_ = Type::kDate; v.n_.d = d; return v; }
  static Value ErrorValue(std::int32_t code) { Value v; v.type_ = Type::kError; v.n_.l = code; return v; }
  static Value String(std::wstring s);
  static Value FromObject(ObjectPtr o);
  static Value Nothing() { return FromObject(nullptr); }
  static Value FromArray(ArrayPtr a);
  // The smallest integer subtype that holds the number (Integer, Long), else
  // Double: how whole-number literals and results are typed.
  static Value Number(double d);

  Type type() const { return type_; }
  bool IsEmpty() const { return type_ == Type::kEmpty; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsObject() const { return type_ == Type::kObject; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsNumeric() const;  // a numeric subtype (Boolean, Date and Empty included)

  // Raw access; only valid for the matching subtype.
  std::int32_t long_value() const { return n_.l; }
  double double_value() const { return n_.d; }
  bool bool_value() const { return n_.b; }
  const std::wstring& string_value() const;
  ObjectPtr object() const;  // null for Nothing
  ArrayPtr array() const;
  Object* object_ptr() const { return static_cast<Object*>(ref_.get()); }
  Array* array_ptr() const { return static_cast<Array*>(ref_.get()); }

  // Conversions with the language's rules; each raises the language's error
  // (Type mismatch, Overflow, Invalid use of Null) when it cannot convert.
  double ToDouble() const;
  std::int32_t ToLong() const;  // rounds half to even
  std::int16_t ToInteger() const;
  bool ToBoolean() const;
  std::wstring ToString() const;
  double ToDate() const;

 private:
  Type type_ = Type::kEmpty;
  union {
    std::int32_t l;
    double d;
    bool b;
  } n_{};
  std::shared_ptr<void> ref_;
};

// A script array: any number of dimensions, each from 0 to its upper bound,
// elements stored with the last index varying fastest.
struct Array {
  std::vector<std::int32_t> upper;  // upper bound per dimension (-1: empty)
  std::vector<Value> data;
  bool fixed = false;  // declared with bounds: ReDim refuses it

  // The element at the given indexes; Subscript out of range otherwise.
  Value& At(const std::vector<std::int32_t>& indexes);
  ArrayPtr Clone() const;
};

// The longest text a script may build. Longer ones fail with "Out of string
// space" instead of taking the machine's memory.
constexpr size_t kMaxStringLength = size_t{1} << 27;

// Raises "Out of string space" when a text of this length may not be built.
void CheckStringLength(size_t length);

// Makes a one-dimensional array of the given values.
ArrayPtr MakeArray(std::vector<Value> items);

// How a member is used: read, called, written with Let or with Set.
enum class InvokeKind { kGet, kCall, kLet, kSet };

// Every object a script can hold: built-in ones and adapters of outside
// (IDispatch) objects. Member ids come from GetId once per name and are then
// reused, so lookups by name stay out of loops. Id 0 is the default member.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::wstring TypeName() const = 0;
  // The id of a member (case-insensitive), or -1 when there is none.
  virtual int GetId(const std::wstring& name) = 0;
  // Reads, calls or writes a member. For kLet and kSet the value is the last
  // argument. Raises script errors.
  virtual Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) = 0;
  // The items For Each walks; Object not a collection by default.
  virtual std::vector<Value> Items();
  // What Is compares: adapters of one outside object answer the same.
  virtual const void* Identity() const { return this; }
};

// Releases values that may hold objects which hold further values (class
// instances, dictionaries). Within one outermost call, what the released
// objects hold joins a queue instead of being released inside them, so a
// chain of a million objects never takes a million stack frames.
void ReleaseValues(std::vector<Value>&& values);

constexpr int kUnknownMember = -1;
constexpr int kDefaultMember = 0;

// The subtype's name as TypeName gives it ("Long", "String", "Variant()"...).
std::wstring TypeNameOf(const Value& v);

// Numbers as text, as the language prints them (15 significant digits for
// Double, 7 for Single, exponent form outside 1E-5 .. 1E15).
std::wstring DoubleToString(double d, bool single = false);

// Parses a text as a number the way the language's conversions do: blanks
// around, a sign, decimals, an exponent, "&H" hex and "&O" octal. False when
// the text is not a number.
bool ParseNumber(const std::wstring& text, double* out);

// Rounds half to even (the language's rule for conversions to integers).
double RoundHalfEven(double d);

// Case-insensitive equality of ASCII-letter names (identifiers).
bool NameEquals(const std::wstring& a, const std::wstring& b);
std::wstring LowerName(const std::wstring& name);

}  // namespace vbs
