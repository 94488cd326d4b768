// Runs parsed scripts: globals, frames, named items, the Err object, the
// script's classes and their instances.
//
// One Interpreter is one script engine's state. It is not thread-safe: an
// engine lives on the thread that runs it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/vbscript/ast.h"
#include "platform/vbscript/errors.h"
#include "platform/vbscript/parser.h"
#include "platform/vbscript/value.h"

namespace vbs {

class ClassInstance;
class ErrObject;
using InstancePtr = std::shared_ptr<ClassInstance>;

// The variables of one running procedure (or of the top level).
struct Frame {
  Procedure* proc = nullptr;
  std::vector<Value> storage;
  std::vector<Value*> slots;  // a ByRef parameter points into its caller
  // Variables that text run by Execute added to the procedure after the
  // frame was made; each has its own allocation so slots never move.
  std::vector<std::unique_ptr<Value>> extra;
  bool resume_next = false;
  std::vector<Value> with;    // the With objects, innermost last
  InstancePtr me;             // a class's procedure: its instance
};

// Creates objects for CreateObject by ProgID; null when it cannot.
using ObjectFactory = std::function<ObjectPtr(const std::wstring& progid)>;
// Gives the object of a named item, fetched at its first use.
using ItemResolver = std::function<ObjectPtr(const std::wstring& name)>;

class Interpreter {
 public:
  Interpreter();
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  Program& program() { return program_; }

  void SetItemResolver(ItemResolver resolver) { resolver_ = std::move(resolver); }
  void SetObjectFactory(ObjectFactory factory) { factory_ = std::move(factory); }
  void AddNamedItem(const std::wstring& name, bool global_members);

  // Runs a unit's top-level statements. An unhandled error leaves as a
  // ScriptError with its 0-based position.
  void Run(Unit& unit);
  // Evaluates an expression at the top level.
  Value Evaluate(Expr& expr);

  // Stops the running script from any thread: it ends at its next statement
  // or loop turn with "User interrupt occurred", which On Error Resume Next
  // does not swallow. The request stays: whatever runs later ends the same
  // way, so a script cannot outlive it by catching the error.
  void Interrupt() { interrupted_.store(true, std::memory_order_relaxed); }
  // Raises the interrupt's error once Interrupt was called.
  void CheckInterrupt() const {
    if (interrupted_.load(std::memory_order_relaxed)) RaiseInterrupt();
  }

  // ---- used by the tree's nodes and the built-ins ----
  ErrObject& err() { return *err_; }
  ObjectPtr ErrAsObject();
  // Rnd's generator, made at its first use (seeding it costs more than a
  // whole short script).
  std::mt19937& random();
  float& last_random() { return last_random_; }
  Frame& top_frame() { return top_; }
  // The frame of the innermost running procedure (the top level's outside
  // any): the scope of Eval and Execute.
  Frame& current_frame() { return *current_; }

  // An implicit name's first use: a named item, a member of a global-members
  // item, or (without Option Explicit) the variable of its slot.
  void ResolveImplicit(NameRef& ref);
  ObjectPtr ItemObject(int index);

  // The variable a plain name denotes, or null when it is none.
  Value* VariableOf(Expr* e, Context& c);
  Value* VariableOf(NameExpr* n, Context& c);
  Value CallProcedure(int index, ExprList* args, Context& c);
  // Calls a procedure with values; ByRef parameters write into args.
  Value CallProcedure(int index, std::vector<Value>& args);
  // A class member of an instance used from outside: a variable read or
  // written, a procedure or property called with values (for kLet and kSet
  // the value last).
  Value CallMember(const InstancePtr& me, int member, InvokeKind kind, std::vector<Value>& args);
  // A member read or called by name inside its class (ByRef arguments bind
  // to the caller's variables); written ones go through the form above.
  Value CallMember(const InstancePtr& me, int member, ExprList* args, Context& c);
  void Terminate(const InstancePtr& me);
  Value CallBuiltin(int index, ExprList* args, Context& c);
  Value CreateObject(const std::wstring& progid);
  Value NewObject(const std::wstring& class_name);

  Flow ExecBlock(Block& block, Context& c);

  // Eval, Execute and ExecuteGlobal: text parsed and run in the running
  // procedure's scope (global: the script's). Errors in the text are
  // reported at the statement that ran it.
  Value EvalText(const std::wstring& text);
  void ExecuteText(const std::wstring& text, bool global);
  // GetRef: an object whose default member calls the global procedure.
  Value ProcedureRef(const std::wstring& name);

  // Tells objects that call back into the engine whether it still exists;
  // none runs script code once the engine is being destroyed.
  std::weak_ptr<Interpreter*> life() const { return life_; }

 private:
  struct NamedItem {
    std::wstring name;
    std::wstring lower;
    bool global_members = false;
    bool fetched = false;
    ObjectPtr object;
  };

  [[noreturn]] static void RaiseInterrupt();
  void SizeGlobals();
  // Gives the frame a slot for every variable its procedure has now.
  void FitFrame(Frame& f);
  Frame NewFrame(Procedure& p, const InstancePtr& me);
  Value RunFrame(Procedure& p, Frame& f);
  Value Call(Procedure& p, ExprList* args, Context& c, const InstancePtr& me);
  Value Call(Procedure& p, std::vector<Value>& args, const InstancePtr& me);

  Program program_;
  // A variable keeps its place while the script runs (names are bound to
  // it, ByRef parameters and loops point at it), even when Execute adds
  // globals.
  std::deque<Value> global_storage_;
  std::vector<NamedItem> items_;
  ItemResolver resolver_;
  ObjectFactory factory_;
  std::shared_ptr<ErrObject> err_;
  Frame top_;
  Frame* current_ = &top_;
  std::shared_ptr<Interpreter*> life_;
  int depth_ = 0;
  std::atomic<bool> interrupted_{false};
  std::unique_ptr<std::mt19937> random_;
  float last_random_ = 0;

  friend class DepthGuard;
  friend class FrameScope;
};

// The language's operators (operators.cc).
Value Arithmetic(Op op, const Value& a, const Value& b);
Value Concat(const Value& a, const Value& b);
Value Negate(const Value& a);
Value LogicalNot(const Value& a);
Value Logical(Op op, const Value& a, const Value& b);
// -1, 0, 1, or 2 when either side is Null. text: case-insensitive strings.
int CompareValues(const Value& a, const Value& b, bool text = false, bool literal_hint = false);
Value Comparison(Op op, const Value& a, const Value& b, bool literal_hint);
bool SameObject(const Value& a, const Value& b);

// The default value of an object (member 0 read), for a variable that gets
// an object without Set. Nothing: Object variable not set.
Value DefaultValue(const Value& v);

// Copies a value the way assignment does: arrays are copied.
inline Value Assignable(const Value& v) {
  return v.IsArray() ? Value::FromArray(v.array_ptr()->Clone()) : v;
}

}  // namespace vbs
