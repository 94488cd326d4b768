// The parsed form of a script: expression and statement trees that the
// interpreter walks directly.
//
// Every identifier is a NameRef. The parser resolves each one, once the
// whole text is known, to a local slot, a global slot, a procedure, a member
// of the class whose procedure it is in, a built-in or a constant; names
// declared nowhere get a slot of their own
// marked implicit, which at its first use is looked up among the named
// items' members (the host's objects) before it becomes a plain variable.
// The decision is cached in the node, so loops pay nothing for names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vbscript/value.h"

namespace vbs {

class Interpreter;
struct Frame;

struct Context {
  Interpreter& in;
  Frame& frame;
};

enum class NameKind {
  kUnresolved,
  kLocal,       // slot in the running procedure's frame
  kGlobal,      // slot in the script's globals
  kProc,        // index into the procedures
  kBuiltin,     // index into the built-in functions
  kConstant,    // a built-in constant, held in constant
  kItem,        // a named item itself (slot = item index)
  kItemMember,  // a member of a global-members item (slot = item, member = id)
  kField,       // inside a class: the instance's variable (slot = field)
  kMethod,      // inside a class: a procedure or property (slot = member)
  kMe,          // inside a class: the instance itself
};

struct NameRef {
  std::wstring name;   // as written, for messages
  std::wstring lower;
  NameKind kind = NameKind::kUnresolved;
  int slot = 0;
  int member = 0;
  bool implicit = false;  // an undeclared name: named items come first
  bool checked = false;   // the implicit lookup has been made
  Value constant;
  Value* global = nullptr;  // kGlobal: the variable, bound before the text runs
};

// ---- Expressions ----------------------------------------------------------

struct Expr {
  int line = 0;
  int column = 0;
  int depth = 1;  // of the tree below (the parser bounds it)
  virtual ~Expr() = default;
  virtual Value Eval(Context& c) = 0;
};
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

struct LiteralExpr final : Expr {
  Value value;
  Value Eval(Context& c) override;
};

// A bare name: a variable's value, a call without arguments, an item.
struct NameExpr final : Expr {
  NameRef ref;
  Value Eval(Context& c) override;
};

// name(arguments): a call, an array element or an object's default member.
struct CallExpr final : Expr {
  NameRef ref;
  ExprList args;
  Value Eval(Context& c) override;
};

// object.name [(arguments)]; a null object means the current With object.
struct MemberExpr final : Expr {
  ExprPtr object;
  std::wstring name;
  std::wstring lower;
  ExprList args;
  bool has_args = false;
  Value Eval(Context& c) override;
};

// expression(arguments) where the expression is no plain name: a(1)(2),
// obj.Items()(0).
struct IndexExpr final : Expr {
  ExprPtr base;
  ExprList args;
  Value Eval(Context& c) override;
};

// (expression): evaluated like its content, but an argument written this
// way is passed by value.
struct ParenExpr final : Expr {
  ExprPtr inner;
  Value Eval(Context& c) override;
};

enum class Op {
  kAdd, kSub, kMul, kDiv, kIntDiv, kMod, kPow, kConcat,
  kEq, kNe, kLt, kGt, kLe, kGe, kIs,
  kAnd, kOr, kXor, kEqv, kImp,
  kNeg, kNot,
};

struct UnaryExpr final : Expr {
  Op op;
  ExprPtr operand;
  Value Eval(Context& c) override;
};

struct BinaryExpr final : Expr {
  Op op;
  ExprPtr left, right;
  // A comparison where one side is a literal compares a text with a number
  // as numbers, as the language does for literals.
  bool literal_hint = false;
  Value Eval(Context& c) override;
};

struct NewExpr final : Expr {
  std::wstring class_name;
  Value Eval(Context& c) override;
};

// ---- Statements -----------------------------------------------------------

enum class Flow { kNormal, kExitDo, kExitFor, kExitProc };

struct Stmt {
  int line = 0;
  int column = 0;
  virtual ~Stmt() = default;
  virtual Flow Exec(Context& c) = 0;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct AssignStmt final : Stmt {
  ExprPtr target;  // NameExpr, CallExpr, MemberExpr or IndexExpr
  ExprPtr value;
  bool is_set = false;
  NameExpr* plain = nullptr;  // the target when it is a plain name (found once)
  bool analysed = false;
  Flow Exec(Context& c) override;
};

// Mid(variable, start[, length]) = text overwrites part of the variable's
// text in place; its length never changes. When the name Mid means the
// script's own procedure or array, this is the plain assignment it reads as.
struct MidStmt final : Stmt {
  std::unique_ptr<CallExpr> target;
  ExprPtr value;
  Flow Exec(Context& c) override;
};

struct CallStmt final : Stmt {
  ExprPtr call;  // NameExpr, CallExpr, MemberExpr or IndexExpr
  Flow Exec(Context& c) override;
};

struct IfStmt final : Stmt {
  std::vector<std::pair<ExprPtr, Block>> branches;
  Block otherwise;
  Flow Exec(Context& c) override;
};

struct CaseItem {
  enum Kind { kValue, kIs } kind = kValue;
  Op op = Op::kEq;
  ExprPtr first;
};

struct SelectStmt final : Stmt {
  ExprPtr subject;
  struct Case {
    std::vector<CaseItem> items;
    Block body;
  };
  std::vector<Case> cases;
  Block otherwise;
  bool has_else = false;
  Flow Exec(Context& c) override;
};

struct ForStmt final : Stmt {
  std::unique_ptr<NameExpr> var;
  ExprPtr from, to, step;
  Block body;
  Flow Exec(Context& c) override;
};

struct ForEachStmt final : Stmt {
  std::unique_ptr<NameExpr> var;
  ExprPtr collection;
  Block body;
  Flow Exec(Context& c) override;
};

struct DoStmt final : Stmt {
  ExprPtr condition;  // may be null: loop until Exit Do
  bool until = false;
  bool test_first = true;
  bool is_while = false;  // While ... Wend: Exit Do passes through it
  Block body;
  Flow Exec(Context& c) override;
};

struct ExitStmt final : Stmt {
  Flow flow = Flow::kNormal;
  Flow Exec(Context& c) override { return flow; }
};

struct DimItem {
  std::unique_ptr<NameExpr> var;
  ExprList bounds;
  bool is_array = false;
};

struct DimStmt final : Stmt {
  std::vector<DimItem> items;
  bool redim = false;
  bool preserve = false;
  Flow Exec(Context& c) override;
};

struct ConstStmt final : Stmt {
  std::vector<std::pair<std::unique_ptr<NameExpr>, ExprPtr>> items;
  Flow Exec(Context& c) override;
};

struct WithStmt final : Stmt {
  ExprPtr object;
  Block body;
  Flow Exec(Context& c) override;
};

struct OnErrorStmt final : Stmt {
  bool resume_next = false;
  Flow Exec(Context& c) override;
};

struct EraseStmt final : Stmt {
  std::unique_ptr<NameExpr> var;
  Flow Exec(Context& c) override;
};

// ---- Procedures and programs ----------------------------------------------

struct Param {
  std::wstring lower;
  bool by_val = false;
};

struct ClassDef;

struct Procedure {
  std::wstring name;
  std::wstring lower;
  bool is_function = false;           // returns a value (Property Get too)
  bool is_property = false;
  ClassDef* owner = nullptr;          // a class's procedures run on an instance
  std::vector<Param> params;          // slots 0 .. n-1
  int result_slot = -1;               // functions: the return value
  int index = -1;                     // in Program::procs
  std::unordered_map<std::wstring, int> locals;  // every named slot
  std::vector<bool> implicit;         // per slot: created by use, not Dim
  int num_slots = 0;
  int own_slots = 0;                  // those of its own text (not of Execute)
  Block body;
};

// A class member: a variable, or a procedure, or a property's procedures.
struct ClassMember {
  std::wstring lower;
  bool is_public = true;
  int field = -1;  // a variable: its index among the instance's
  Procedure* call = nullptr;  // Sub or Function
  Procedure* get = nullptr;
  Procedure* let = nullptr;
  Procedure* set = nullptr;
};

// A variable of a class: each instance has its own, an array when declared
// with parentheses (fixed when with bounds).
struct ClassField {
  bool is_array = false;
  std::vector<std::int32_t> upper;
};

struct ClassDef {
  std::wstring name;  // as written: TypeName of an instance
  std::wstring lower;
  std::vector<ClassMember> members;
  std::unordered_map<std::wstring, int> member_index;
  std::vector<ClassField> fields;
  int default_member = -1;
  Procedure* initialize = nullptr;  // Class_Initialize, Class_Terminate
  Procedure* terminate = nullptr;
};

// One parsed text: its top-level statements and its procedures (added to
// the engine's). Runs when the engine starts, or at once when it runs.
struct Unit {
  Block body;
};

}  // namespace vbs
