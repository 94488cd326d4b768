/*
 * Runs a parsed VBScript tree directly: each expression's Eval returns a Value, and each
 * statement's Exec returns a Flow that tells the enclosing block whether to go on, leave a loop or
 * return. A NameRef may be filled in lazily by ResolveImplicit on its first use, turning it into a
 * named item, a member of a global-members item, a procedure declared later, or an undeclared
 * variable. Each call builds a Frame whose slots point either at its own storage or, for ByRef
 * parameters, at the caller's variables. FrameScope keeps current_ on the running frame, so
 * EvalText and ExecuteText parse and run in that scope. ExecBlock stamps statement positions on
 * errors and, under Resume Next, records them in Err and goes on.
 */
#include "platform/vbscript/interpreter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/vbscript/builtins.h"
#include "platform/vbscript/classes.h"
#include "platform/vbscript/objects.h"

namespace vbs {

// Deep recursion ends in "Out of stack space" long before the thread's own
// stack runs out (each script call takes a few native frames).
constexpr int kMaxDepth = 1000;

// Makes a frame the current one (the scope Eval and Execute see) for as long
// as it runs.
class FrameScope {
 public:
  // Saves current_ and restores it in the destructor, so the caller's frame is current again after
  // a normal return and after an exception unwinds through RunFrame.
  FrameScope(Interpreter& in, Frame& f) : in_(in), saved_(in.current_) { in_.current_ = &f; }
  ~FrameScope() { in_.current_ = saved_; }

 private:
  Interpreter& in_;
  Frame* saved_;
};

// Counts nested script calls in depth_. The constructor undoes its own increment before raising,
// because a destructor never runs for a constructor that throws.
class DepthGuard {
 public:
  explicit DepthGuard(Interpreter& in) : in_(in) {
    if (++in_.depth_ > kMaxDepth) {
      --in_.depth_;
      Raise(kOutOfStackSpace);
    }
  }
  ~DepthGuard() { --in_.depth_; }

 private:
  Interpreter& in_;
};

namespace {

// Evaluates left to right; if any argument raises, the vector is dropped and nothing is called.
std::vector<Value> EvalArgs(ExprList& args, Context& c) {
  std::vector<Value> values;
  values.reserve(args.size());
  for (auto& a : args) values.push_back(a->Eval(c));
  return values;
}

// One ToLong index per argument; Array::At reads them as one entry per dimension.
std::vector<std::int32_t> Indexes(const std::vector<Value>& args) {
  std::vector<std::int32_t> idx;
  idx.reserve(args.size());
  for (const Value& v : args) idx.push_back(v.ToLong());
  return idx;
}

// value(args) where value is a variable's content: an array element, an
// object's default member, or the value itself for "x()".
Value IndexValue(const Value& v, std::vector<Value>& args) {
  if (v.IsArray()) return v.array_ptr()->At(Indexes(args));
  if (v.IsObject()) {
    if (!v.object_ptr()) Raise(kObjectNotSet);
    return v.object_ptr()->Invoke(kDefaultMember, InvokeKind::kGet, args);
  }
  // A scalar with no arguments is returned as is, so "x()" reads x. A scalar with arguments, such
  // as x(1) where x holds 5, is a Type mismatch.
  if (args.empty()) return v;
  Raise(kTypeMismatch);
}

// What a variable stores from an assignment without Set.
Value LetValue(const Value& v) {
  // A Let of an object stores its default value. If that default is itself an object, there is no
  // plain value to store, so No such member is raised.
  if (v.IsObject()) {
    Value d = DefaultValue(v);
    if (d.IsObject()) Raise(kNoSuchMember);
    return d;
  }
  return Assignable(v);
}

// Only IsObject is checked, so an object value with no object behind it (the null pointer that
// ObjectOf rejects) can still be Set.
Value SetValue(const Value& v) {
  if (!v.IsObject()) Raise(kObjectRequired);
  return v;
}

// Tells a non-object (Object required) apart from an object value with a null pointer (Object not
// set).
Object& ObjectOf(const Value& v) {
  if (!v.IsObject()) Raise(kObjectRequired);
  if (!v.object_ptr()) Raise(kObjectNotSet);
  return *v.object_ptr();
}

// The member is found by its lowercase name. Only a Get with arguments gets a second try: if the
// member rejects the argument count, it is read again with no arguments and the arguments then
// index that result. Any other error propagates.
Value InvokeMember(const Value& target, const std::wstring& lower, InvokeKind kind,
                   std::vector<Value>& args) {
  Object& o = ObjectOf(target);
  int id = o.GetId(lower);
  if (id == kUnknownMember) Raise(kNoSuchMember);
  if (kind != InvokeKind::kGet || args.empty()) return o.Invoke(id, kind, args);
  try {
    return o.Invoke(id, kind, args);
  } catch (const ScriptError& e) {
    // obj.Prop(i) where Prop takes no arguments: index what Prop gives.
    if (e.number != kWrongArgumentCount) throw;
  }
  std::vector<Value> none;
  Value v = o.Invoke(id, kind, none);
  return IndexValue(v, args);
}

// target.member(arguments) read or called. On an instance of the script's
// classes a procedure's ByRef parameters bind to the caller's variables, as
// for the script's own procedures.
Value CallMemberOf(const Value& target, MemberExpr& m, InvokeKind kind, Context& c) {
  // Only instances of the script's own classes take the path below. Other objects, and members the
  // instance does not know, go through InvokeMember with the arguments already evaluated.
  auto instance = target.IsObject() ? dynamic_cast<ClassInstance*>(target.object_ptr()) : nullptr;
  const int id = instance ? instance->GetId(m.lower) : kUnknownMember;
  if (id != kUnknownMember) {
    // Ids from a class instance start at 1 here: subtracting one gives the index into the
    // definition's members, which is also the index CallMember expects.
    const ClassMember& member = instance->state().def->members[static_cast<size_t>(id - 1)];
    const Procedure* p = member.get ? member.get : member.call;
    // Arguments to a property without parameters index what it gives.
    if (p && (m.args.empty() || !p->params.empty())) {
      // kind is not passed on: the member's get procedure, or else its call procedure, runs
      // whether the member was read or called. The argument expressions are passed unevaluated so
      // that Call can bind ByRef parameters.
      return c.in.CallMember(instance->shared_from_this(), id - 1, &m.args, c);
    }
  }
  std::vector<Value> args = EvalArgs(m.args, c);
  return InvokeMember(target, m.lower, kind, args);
}

// An error whose text names what it is about: "Type mismatch: 'Foo'".
[[noreturn]] void RaiseNamed(std::int32_t number, const std::wstring& name) {
  throw ScriptError{number, ErrorDescription(number) + L": '" + name + L"'", kRuntimeSource};
}

// A member written with a leading dot uses the innermost With object. Outside any With it raises
// Object required.
const Value& WithObject(Context& c) {
  if (c.frame.with.empty()) Raise(kObjectRequired);
  return c.frame.with.back();
}

// Stores into whatever an assignment's target denotes.
void Store(Expr* target, const Value& value, bool is_set, Context& c) {
  // A bare name as the target. Resolution runs before the switch, so a name first met as an
  // assignment target is still classified.
  if (auto n = dynamic_cast<NameExpr*>(target)) {
    NameRef& ref = n->ref;
    if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
    switch (ref.kind) {
      case NameKind::kLocal:
        *c.frame.slots[ref.slot] = is_set ? SetValue(value) : LetValue(value);
        return;
      case NameKind::kGlobal:
        *ref.global = is_set ? SetValue(value) : LetValue(value);
        return;
      case NameKind::kField:
        c.frame.me->state().fields[static_cast<size_t>(ref.slot)] = is_set ? SetValue(value) : LetValue(value);
        return;
      // A member of the current class named inside its own class receives the assigned value as
      // its only argument. CallMember then writes a field, or runs the member's Let or Set
      // procedure.
      case NameKind::kMethod: {
        std::vector<Value> args{value};
        c.in.CallMember(c.frame.me, ref.slot, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
        return;
      }
      case NameKind::kItemMember: {
        std::vector<Value> args{value};
        ObjectPtr item = c.in.ItemObject(ref.slot);
        if (!item) Raise(kObjectNotSet);
        item->Invoke(ref.member, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
        return;
      }
      // Any other kind, such as a constant, a procedure or Me, cannot be assigned.
      default:
        Raise(kIllegalAssignment);
    }
  }
  // name(args) = value. The index arguments are evaluated before the target variable is read, and
  // the value is appended last, after the indexes, as in a property Let.
  if (auto call = dynamic_cast<CallExpr*>(target)) {
    NameRef& ref = call->ref;
    if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
    std::vector<Value> args = EvalArgs(call->args, c);
    if (ref.kind == NameKind::kItemMember) {
      ObjectPtr item = c.in.ItemObject(ref.slot);
      if (!item) Raise(kObjectNotSet);
      args.push_back(value);
      item->Invoke(ref.member, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
      return;
    }
    if (ref.kind == NameKind::kMethod) {
      args.push_back(value);
      c.in.CallMember(c.frame.me, ref.slot, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
      return;
    }
    Value* var = ref.kind == NameKind::kLocal    ? c.frame.slots[ref.slot]
                 : ref.kind == NameKind::kGlobal ? ref.global
                 : ref.kind == NameKind::kField  ? &c.frame.me->state().fields[static_cast<size_t>(ref.slot)]
                                                 : nullptr;
    if (!var) Raise(kIllegalAssignment);
    // An array element is replaced in place. An object's default member receives the indexes
    // followed by the value. A scalar with indexes is a Type mismatch.
    if (var->IsArray()) {
      var->array_ptr()->At(Indexes(args)) = is_set ? SetValue(value) : LetValue(value);
      return;
    }
    if (var->IsObject()) {
      args.push_back(value);
      ObjectOf(*var).Invoke(kDefaultMember, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
      return;
    }
    Raise(kTypeMismatch);
  }
  // obj.member(args) = value: the object expression is evaluated first, then the arguments, and
  // the value goes last.
  if (auto m = dynamic_cast<MemberExpr*>(target)) {
    Value object = m->object ? m->object->Eval(c) : WithObject(c);
    std::vector<Value> args = EvalArgs(m->args, c);
    args.push_back(value);
    InvokeMember(object, m->lower, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
    return;
  }
  // Any other indexed target, such as f(1)(2) = v. An array base has its element written through
  // At. Any other base must be an object whose default member takes the indexes and the value.
  if (auto ix = dynamic_cast<IndexExpr*>(target)) {
    Value base = ix->base->Eval(c);
    std::vector<Value> args = EvalArgs(ix->args, c);
    if (base.IsArray()) {
      base.array_ptr()->At(Indexes(args)) = is_set ? SetValue(value) : LetValue(value);
      return;
    }
    args.push_back(value);
    ObjectOf(base).Invoke(kDefaultMember, is_set ? InvokeKind::kSet : InvokeKind::kLet, args);
    return;
  }
  Raise(kIllegalAssignment);
}

// A call made as a statement: the result is dropped, members are called.
void CallAsStatement(Expr* e, Context& c) {
  // A member called as a statement goes through CallMemberOf with kCall, and its result is
  // dropped.
  if (auto m = dynamic_cast<MemberExpr*>(e)) {
    Value object = m->object ? m->object->Eval(c) : WithObject(c);
    CallMemberOf(object, *m, InvokeKind::kCall, c);
    return;
  }
  if (auto n = dynamic_cast<NameExpr*>(e)) {
    NameRef& ref = n->ref;
    if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
    if (ref.kind == NameKind::kItemMember) {
      std::vector<Value> none;
      ObjectPtr item = c.in.ItemObject(ref.slot);
      if (!item) Raise(kObjectNotSet);
      item->Invoke(ref.member, InvokeKind::kCall, none);
      return;
    }
    if (ref.kind == NameKind::kLocal || ref.kind == NameKind::kGlobal) {
      // A variable (or a name declared nowhere) named as a statement.
      RaiseNamed(kTypeMismatch, ref.name);
    }
  }
  if (auto call = dynamic_cast<CallExpr*>(e)) {
    NameRef& ref = call->ref;
    if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
    if (ref.kind == NameKind::kItemMember) {
      std::vector<Value> args = EvalArgs(call->args, c);
      ObjectPtr item = c.in.ItemObject(ref.slot);
      if (!item) Raise(kObjectNotSet);
      item->Invoke(ref.member, InvokeKind::kCall, args);
      return;
    }
    // An undeclared variable with arguments used as a statement is callable only when it holds an
    // array or an object. Otherwise the error carries the name.
    if ((ref.kind == NameKind::kLocal || ref.kind == NameKind::kGlobal) && ref.implicit) {
      const Value& var = ref.kind == NameKind::kLocal ? *c.frame.slots[ref.slot] : *ref.global;
      if (!var.IsArray() && !var.IsObject()) RaiseNamed(kTypeMismatch, ref.name);
    }
  }
  // Procedures, builtins and the remaining cases are evaluated as expressions, and the result is
  // discarded.
  e->Eval(c);
}

}  // namespace

// ---- Expressions ----------------------------------------------------------

Value LiteralExpr::Eval(Context&) { return value; }

Value ParenExpr::Eval(Context& c) { return inner->Eval(c); }

// A bare name reads a variable, constant, field or item. For a procedure, builtin or method it is
// a call with no arguments. An unresolved name raises Variable undefined.
Value NameExpr::Eval(Context& c) {
  if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
  switch (ref.kind) {
    case NameKind::kLocal: return *c.frame.slots[ref.slot];
    case NameKind::kGlobal: return *ref.global;
    case NameKind::kConstant: return ref.constant;
    // A null argument list counts as zero arguments, so a procedure that has parameters raises
    // Wrong argument count in Call.
    case NameKind::kProc: return c.in.CallProcedure(ref.slot, nullptr, c);
    case NameKind::kBuiltin: return c.in.CallBuiltin(ref.slot, nullptr, c);
    case NameKind::kItem: return Value::FromObject(c.in.ItemObject(ref.slot));
    case NameKind::kItemMember: {
      ObjectPtr item = c.in.ItemObject(ref.slot);
      if (!item) Raise(kObjectNotSet);
      std::vector<Value> none;
      return item->Invoke(ref.member, InvokeKind::kGet, none);
    }
    case NameKind::kField: return c.frame.me->state().fields[static_cast<size_t>(ref.slot)];
    case NameKind::kMethod: return c.in.CallMember(c.frame.me, ref.slot, nullptr, c);
    case NameKind::kMe: return Value::FromObject(c.frame.me);
    case NameKind::kUnresolved: break;
  }
  Raise(kVariableUndefined);
}

Value CallExpr::Eval(Context& c) {
  if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
  switch (ref.kind) {
    case NameKind::kProc: return c.in.CallProcedure(ref.slot, &args, c);
    case NameKind::kBuiltin: return c.in.CallBuiltin(ref.slot, &args, c);
    case NameKind::kLocal: case NameKind::kGlobal: {
      // Inside a function its own name with arguments is a recursive call.
      if (ref.kind == NameKind::kLocal && c.frame.proc && ref.slot == c.frame.proc->result_slot &&
          !args.empty()) {
        // In a class method, the owner's member_index maps the procedure's lowercase name to its
        // member index. A plain procedure is called by its own index.
        return c.frame.me ? c.in.CallMember(c.frame.me, c.frame.proc->owner->member_index.at(c.frame.proc->lower), &args, c)
                          : c.in.CallProcedure(c.frame.proc->index, &args, c);
      }
      // Otherwise the variable's content is indexed. For a(2), an array gives element 2 and an
      // object gets its default member called with 2.
      std::vector<Value> values = EvalArgs(args, c);
      const Value& v = ref.kind == NameKind::kLocal ? *c.frame.slots[ref.slot] : *ref.global;
      return IndexValue(v, values);
    }
    case NameKind::kConstant: {
      std::vector<Value> values = EvalArgs(args, c);
      return IndexValue(ref.constant, values);
    }
    case NameKind::kItem: {
      std::vector<Value> values = EvalArgs(args, c);
      return IndexValue(Value::FromObject(c.in.ItemObject(ref.slot)), values);
    }
    case NameKind::kItemMember: {
      std::vector<Value> values = EvalArgs(args, c);
      ObjectPtr item = c.in.ItemObject(ref.slot);
      if (!item) Raise(kObjectNotSet);
      return item->Invoke(ref.member, InvokeKind::kGet, values);
    }
    case NameKind::kField: {
      std::vector<Value> values = EvalArgs(args, c);
      return IndexValue(c.frame.me->state().fields[static_cast<size_t>(ref.slot)], values);
    }
    case NameKind::kMethod: return c.in.CallMember(c.frame.me, ref.slot, &args, c);
    case NameKind::kMe: {
      std::vector<Value> values = EvalArgs(args, c);
      return IndexValue(Value::FromObject(c.frame.me), values);
    }
    case NameKind::kUnresolved: break;
  }
  Raise(kVariableUndefined);
}

Value MemberExpr::Eval(Context& c) {
  // A member with no object expression uses the With object.
  Value target = object ? object->Eval(c) : WithObject(c);
  return CallMemberOf(target, *this, InvokeKind::kGet, c);
}

Value IndexExpr::Eval(Context& c) {
  Value v = base->Eval(c);
  std::vector<Value> values = EvalArgs(args, c);
  return IndexValue(v, values);
}

Value UnaryExpr::Eval(Context& c) {
  Value v = operand->Eval(c);
  // Only two unary operators exist here: anything other than kNeg is Not.
  return op == Op::kNeg ? Negate(v) : LogicalNot(v);
}

Value BinaryExpr::Eval(Context& c) {
  // Both operands are always evaluated, left first, before the operator runs, so And and Or never
  // skip their right side.
  Value a = left->Eval(c);
  Value b = right->Eval(c);
  switch (op) {
    case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kDiv: case Op::kIntDiv:
    case Op::kMod: case Op::kPow:
      return Arithmetic(op, a, b);
    case Op::kConcat:
      return Concat(a, b);
    case Op::kEq: case Op::kNe: case Op::kLt: case Op::kGt: case Op::kLe: case Op::kGe:
    case Op::kIs:
      return Comparison(op, a, b, literal_hint);
    default:
      // Whatever is not arithmetic, concatenation or a comparison goes to Logical.
      return Logical(op, a, b);
  }
}

Value NewExpr::Eval(Context& c) { return c.in.NewObject(class_name); }

// ---- Statements -----------------------------------------------------------

Flow AssignStmt::Exec(Context& c) {
  // Fast path: a plain variable gets a plain value.
  if (!analysed) {
    // analysed caches the dynamic_cast so it runs once per statement. plain stays null for targets
    // that are not a bare name.
    plain = dynamic_cast<NameExpr*>(target.get());
    analysed = true;
  }
  // The fast path covers only Let assignments to locals and globals. Every other target goes
  // through Store.
  if (NameExpr* n = plain; n && !is_set) {
    if (n->ref.implicit && !n->ref.checked) c.in.ResolveImplicit(n->ref);
    if (n->ref.kind == NameKind::kLocal || n->ref.kind == NameKind::kGlobal) {
      Value v = value->Eval(c);
      Value& slot = n->ref.kind == NameKind::kLocal ? *c.frame.slots[n->ref.slot]
                                                    : *n->ref.global;
      // Objects and arrays go through LetValue (the default value, or Assignable). Any other value
      // is moved straight into the slot.
      slot = (v.IsObject() || v.IsArray()) ? LetValue(v) : std::move(v);
      return Flow::kNormal;
    }
  }
  // On the general path, the value is evaluated before any part of the target.
  Value v = value->Eval(c);
  Store(target.get(), v, is_set, c);
  return Flow::kNormal;
}

Flow MidStmt::Exec(Context& c) {
  NameRef& ref = target->ref;
  if (ref.implicit && !ref.checked) c.in.ResolveImplicit(ref);
  Value text = value->Eval(c);
  // If the name is not the builtin Mid (for example a user procedure or a variable called Mid),
  // this is an ordinary assignment.
  if (ref.kind != NameKind::kBuiltin) {
    Store(target.get(), text, false, c);
    return Flow::kNormal;
  }
  // Mid(var, start[, length]) = text overwrites characters in place; the text never grows.
  ExprList& args = target->args;
  if (args.size() < 2 || args.size() > 3) Raise(kWrongArgumentCount);
  Value current = args[0]->Eval(c);
  const std::int32_t start = args[1]->Eval(c).ToLong();
  const std::int32_t length = args.size() == 3 ? args[2]->Eval(c).ToLong() : -1;
  if (current.IsNull() || text.IsNull()) Raise(kInvalidUseOfNull);
  std::wstring s = current.ToString();
  // start is 1-based and must fall inside the text: for "abc", start 4 raises Invalid procedure
  // call, and so does a negative length.
  if (start < 1 || static_cast<size_t>(start) > s.size() || (args.size() == 3 && length < 0)) {
    Raise(kInvalidCall);
  }
  const std::wstring with = text.ToString();
  // Never past the end of the variable's text, nor of the new text.
  size_t count = std::min(with.size(), s.size() - static_cast<size_t>(start - 1));
  if (length >= 0) count = std::min(count, static_cast<size_t>(length));
  // Example: s = "abcdef", start 2, text "XYZW", length 2. count = min(4, 6-1) = 4, then min(4, 2)
  // = 2, so the result is "aXYdef".
  s.replace(static_cast<size_t>(start - 1), count, with, 0, count);
  // The result is written back through Store, so the first argument must be something that can be
  // assigned.
  Store(args[0].get(), Value::String(std::move(s)), false, c);
  return Flow::kNormal;
}

Flow CallStmt::Exec(Context& c) {
  CallAsStatement(call.get(), c);
  return Flow::kNormal;
}

Flow IfStmt::Exec(Context& c) {
  // A Null condition counts as false. The first true branch runs; otherwise the otherwise block
  // runs, and it may be empty.
  for (auto& [cond, body] : branches) {
    Value v = cond->Eval(c);
    if (!v.IsNull() && v.ToBoolean()) return c.in.ExecBlock(body, c);
  }
  return c.in.ExecBlock(otherwise, c);
}

Flow SelectStmt::Exec(Context& c) {
  // The subject is evaluated once. Case items are evaluated in order only until one matches, so
  // later items never run.
  Value subject_value = subject->Eval(c);
  for (Case& k : cases) {
    for (CaseItem& item : k.items) {
      bool match = false;
      Value a = item.first->Eval(c);
      if (item.kind == CaseItem::kValue) {
        match = CompareValues(subject_value, a) == 0;
      } else {
        // Items with an operator (Case Is < x) use Comparison, where a Null result is no match.
        // Plain values use CompareValues equality.
        Value r = Comparison(item.op, subject_value, a, false);
        match = !r.IsNull() && r.bool_value();
      }
      if (match) return c.in.ExecBlock(k.body, c);
    }
  }
  return c.in.ExecBlock(otherwise, c);
}

namespace {

bool IsWholeType(const Value& v) {
  // Only Integer, Long and Byte count as whole. Any other subtype, including a string of digits,
  // takes the Double path.
  return v.type() == Type::kInteger || v.type() == Type::kLong || v.type() == Type::kByte;
}

}  // namespace

Flow ForStmt::Exec(Context& c) {
  // From, To and Step are each evaluated once, in that order, before the counter is touched.
  Value start = from->Eval(c);
  Value end = to->Eval(c);
  Value increment = step ? step->Eval(c) : Value::Integer(1);
  if (start.IsNull() || end.IsNull() || increment.IsNull()) Raise(kInvalidUseOfNull);
  // The counter must be a plain local, global or field.
  Value* counter = c.in.VariableOf(var.get(), c);
  if (!counter) Raise(kIllegalAssignment);
  const bool whole = IsWholeType(start) && IsWholeType(end) && IsWholeType(increment);
  if (whole) {
    // Whole numbers: count in 64 bits, store with the widest subtype.
    const bool is_long = start.type() == Type::kLong || end.type() == Type::kLong ||
                         increment.type() == Type::kLong;
    // The bounds are held in 64 bits, so comparing i with last never wraps.
    const long long last = end.long_value(), by = increment.long_value();
    long long i = start.long_value();
    auto store = [&](long long n) {
      *counter = is_long ? Value::Long(static_cast<std::int32_t>(n)) : Value::Integer(static_cast<std::int16_t>(n));
    };
    store(i);
    for (;;) {
      c.in.CheckInterrupt();
      // A step of zero or more counts up and stops once i passes last. A zero step ends only
      // through the body. Example: For i = 1 To 4 Step 2 runs with 1 and 3, then 5 > 4 ends the
      // loop.
      if (by >= 0 ? i > last : i < last) break;
      Flow f = c.in.ExecBlock(body, c);
      if (f == Flow::kExitFor) break;
      if (f != Flow::kNormal) return f;
      // The body may have changed the counter; the step adds to what it holds.
      counter = c.in.VariableOf(var.get(), c);
      Value next = Arithmetic(Op::kAdd, *counter, increment);
      // A sum that stops being whole, or an Integer counter leaving -32768..32767, raises Overflow
      // rather than wrapping. This is checked before the end test, so it happens even on the last
      // step.
      if (!IsWholeType(next)) Raise(kOverflow);
      i = next.long_value();
      if (!is_long && (i < -32768 || i > 32767)) Raise(kOverflow);
      store(i);
    }
    return Flow::kNormal;
  }
  // Otherwise the bounds are compared as Doubles. The counter keeps the start's subtype, except
  // that a string start is turned into a Double.
  const double last = end.ToDouble(), by = increment.ToDouble();
  *counter = start.IsString() ? Value::Double(start.ToDouble()) : start;
  for (;;) {
    c.in.CheckInterrupt();
    double i = counter->ToDouble();
    if (by >= 0 ? i > last : i < last) break;
    Flow f = c.in.ExecBlock(body, c);
    if (f == Flow::kExitFor) break;
    if (f != Flow::kNormal) return f;
    counter = c.in.VariableOf(var.get(), c);
    *counter = Arithmetic(Op::kAdd, *counter, increment);
  }
  return Flow::kNormal;
}

Flow ForEachStmt::Exec(Context& c) {
  // The items are copied into a local vector before the loop, so changes the body makes to the
  // collection do not change what is iterated.
  Value coll = collection->Eval(c);
  std::vector<Value> items;
  if (coll.IsArray()) items = coll.array_ptr()->data;
  else if (coll.IsObject()) items = ObjectOf(coll).Items();
  else Raise(kNotACollection);
  for (const Value& item : items) {
    c.in.CheckInterrupt();
    Value* target = c.in.VariableOf(var.get(), c);
    // A plain variable gets each item as is. Any other target is stored with Set for objects and
    // Let for everything else.
    if (target) *target = item;
    else Store(var.get(), item, item.IsObject(), c);
    Flow f = c.in.ExecBlock(body, c);
    if (f == Flow::kExitFor) break;
    if (f != Flow::kNormal) return f;
  }
  return Flow::kNormal;
}

Flow DoStmt::Exec(Context& c) {
  // A Null condition counts as false, and Until inverts the result.
  auto holds = [&]() {
    Value v = condition->Eval(c);
    bool b = !v.IsNull() && v.ToBoolean();
    return until ? !b : b;
  };
  for (;;) {
    c.in.CheckInterrupt();
    // Without a condition, the loop runs until the body leaves it. test_first decides whether the
    // check comes before or after each pass.
    if (condition && test_first && !holds()) break;
    Flow f = c.in.ExecBlock(body, c);
    if (f == Flow::kExitDo) {
      // When is_while is set, kExitDo is handed to the enclosing block instead of ending this
      // loop.
      if (is_while) return f;
      break;
    }
    if (f != Flow::kNormal) return f;
    if (condition && !test_first && !holds()) break;
  }
  return Flow::kNormal;
}

namespace {

// Each entry is an upper bound with lower bound 0, so a dimension has u+1 elements; -1 gives an
// empty dimension. The total is capped at 1<<26: Dim a(9999, 9999) needs 10^8 elements and raises
// Out of memory.
ArrayPtr NewArray(const std::vector<std::int32_t>& upper) {
  auto a = std::make_shared<Array>();
  size_t count = 1;
  for (std::int32_t u : upper) {
    if (u < -1) Raise(kSubscriptOutOfRange);
    count *= static_cast<size_t>(u + 1);
    if (count > (1u << 26)) Raise(kOutOfMemory);
  }
  a->upper = upper;
  a->data.resize(count);
  return a;
}

}  // namespace

Flow DimStmt::Exec(Context& c) {
  for (DimItem& item : items) {
    // Only array declarations act at run time; scalar Dims have nothing to do here.
    if (!item.is_array) continue;
    std::vector<std::int32_t> upper;
    for (auto& b : item.bounds) upper.push_back(b->Eval(c).ToLong());
    Value* var = c.in.VariableOf(item.var.get(), c);
    if (!var) Raise(kIllegalAssignment);
    if (!redim) {
      // Dim a() makes an empty dynamic array. Dim a(n) makes a fixed one, which ReDim and Erase
      // treat differently.
      ArrayPtr a = upper.empty() ? std::make_shared<Array>() : NewArray(upper);
      a->fixed = !upper.empty();
      *var = Value::FromArray(a);
      continue;
    }
    // ReDim of a fixed array raises kArrayLocked. A fresh ReDim array is not fixed.
    if (var->IsArray() && var->array_ptr()->fixed) Raise(kArrayLocked);
    ArrayPtr fresh = NewArray(upper);
    // Preserve requires the same number of dimensions and equal bounds in all but the last. An old
    // empty array has nothing to copy.
    if (preserve && var->IsArray()) {
      Array& old = *var->array_ptr();
      if (!old.upper.empty()) {
        if (old.upper.size() != upper.size()) Raise(kSubscriptOutOfRange);
        for (size_t d = 0; d + 1 < upper.size(); ++d) {
          if (old.upper[d] != upper[d]) Raise(kSubscriptOutOfRange);
        }
        // Only the last dimension changes: copy each row's common part.
        const size_t old_last = static_cast<size_t>(old.upper.back() + 1);
        const size_t new_last = static_cast<size_t>(upper.back() + 1);
        // Example: old a(1,2) has upper {1,2}, so old_last = 3 and rows = 6/3 = 2. ReDim Preserve
        // a(1,4) gives new_last = 5, and element r*3+k moves to r*5+k for k < 3.
        const size_t rows = old_last ? old.data.size() / old_last : 0;
        for (size_t r = 0; r < rows; ++r) {
          for (size_t k = 0; k < std::min(old_last, new_last); ++k) {
            fresh->data[r * new_last + k] = std::move(old.data[r * old_last + k]);
          }
        }
      }
    }
    *var = Value::FromArray(fresh);
  }
  return Flow::kNormal;
}

Flow ConstStmt::Exec(Context& c) {
  for (auto& [var, value] : items) {
    // Each value is evaluated and stored as is, without LetValue, into the name's variable slot.
    Value v = value->Eval(c);
    Value* slot = c.in.VariableOf(var.get(), c);
    if (!slot) Raise(kIllegalAssignment);
    *slot = v;
  }
  return Flow::kNormal;
}

Flow WithStmt::Exec(Context& c) {
  Value v = object->Eval(c);
  // An object value with no object behind it passes this check; member access through it fails
  // later.
  if (!v.IsObject()) Raise(kObjectRequired);
  c.frame.with.push_back(v);
  struct Pop {
    Frame& f;
    ~Pop() { f.with.pop_back(); }
  } pop{c.frame};
  return c.in.ExecBlock(body, c);
}

Flow OnErrorStmt::Exec(Context& c) {
  // The mode lives on the current frame, so ExecBlock applies it only to statements of this
  // procedure or of the top level. Both forms clear Err.
  c.frame.resume_next = resume_next;
  c.in.err().Clear();
  return Flow::kNormal;
}

Flow EraseStmt::Exec(Context& c) {
  Value* v = c.in.VariableOf(var.get(), c);
  if (!v || !v->IsArray()) Raise(kTypeMismatch);
  Array& a = *v->array_ptr();
  // A fixed array keeps its shape and has every element reset to Empty. A dynamic array is
  // replaced by a new empty one.
  if (a.fixed) {
    for (Value& e : a.data) e = Value();
  } else {
    *v = Value::FromArray(std::make_shared<Array>());
  }
  return Flow::kNormal;
}

// ---- Interpreter ----------------------------------------------------------

Interpreter::Interpreter()
    : err_(std::make_shared<ErrObject>()), life_(std::make_shared<Interpreter*>(this)) {}

// Made on first use with a fixed seed, so two interpreters that never reseed give the same
// sequence.
std::mt19937& Interpreter::random() {
  if (!random_) random_ = std::make_unique<std::mt19937>(327680);
  return *random_;
}

Interpreter::~Interpreter() {
  // The script's variables go first, while the engine still runs: instances
  // of its classes that it held to its end see Class_Terminate. Objects
  // released after that find the engine gone.
  for (Value& g : global_storage_) g = Value();
  // Resetting life_ expires the weak references that GetRef objects hold, so later calls through
  // them raise Object not set.
  life_.reset();
}

ObjectPtr Interpreter::ErrAsObject() { return err_; }

// items_ and program_.item_names grow together, so an item's index is the same in both.
void Interpreter::AddNamedItem(const std::wstring& name, bool global_members) {
  NamedItem item;
  item.name = name;
  item.lower = LowerName(name);
  item.global_members = global_members;
  items_.push_back(std::move(item));
  program_.item_names.push_back(LowerName(name));
}

// The resolver is asked at most once per item. fetched is set before the call, so a null answer,
// or a resolver that throws, leaves the item fetched with no object.
ObjectPtr Interpreter::ItemObject(int index) {
  NamedItem& item = items_[static_cast<size_t>(index)];
  if (!item.fetched) {
    item.fetched = true;
    if (resolver_) item.object = resolver_(item.name);
  }
  return item.object;
}

// Tried in order: item names, then members of global-members items in the order they were added,
// then procedures. The first match wins.
void Interpreter::ResolveImplicit(NameRef& ref) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].lower == ref.lower) {
      ref.kind = NameKind::kItem;
      ref.slot = static_cast<int>(i);
      ref.checked = true;
      return;
    }
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].global_members) continue;
    ObjectPtr o = ItemObject(static_cast<int>(i));
    if (!o) continue;
    int id = o->GetId(ref.lower);
    if (id != kUnknownMember) {
      ref.kind = NameKind::kItemMember;
      ref.slot = static_cast<int>(i);
      ref.member = id;
      ref.checked = true;
      return;
    }
  }
  // A procedure that text run later (ExecuteGlobal) declared.
  if (auto p = program_.proc_index.find(ref.lower); p != program_.proc_index.end()) {
    ref.kind = NameKind::kProc;
    ref.slot = p->second;
    ref.checked = true;
    return;
  }
  // Under Option Explicit the ref stays unchecked, so each later use searches again. Otherwise it
  // is only marked checked and keeps the kind the parser gave it.
  if (program_.option_explicit) {
    throw ScriptError{kVariableUndefined, ErrorDescription(kVariableUndefined) + L": '" + ref.name + L"'",
                      kRuntimeSource};
  }
  ref.checked = true;
}

Value* Interpreter::VariableOf(Expr* e, Context& c) {
  auto n = dynamic_cast<NameExpr*>(e);
  return n ? VariableOf(n, c) : nullptr;
}

// Storage exists only for locals, globals and fields. Any other name returns null, which callers
// turn into their own error.
Value* Interpreter::VariableOf(NameExpr* n, Context& c) {
  if (n->ref.implicit && !n->ref.checked) ResolveImplicit(n->ref);
  if (n->ref.kind == NameKind::kLocal) return c.frame.slots[n->ref.slot];
  if (n->ref.kind == NameKind::kGlobal) return n->ref.global;
  if (n->ref.kind == NameKind::kField) return &c.frame.me->state().fields[static_cast<size_t>(n->ref.slot)];
  return nullptr;
}

// Every slot starts out pointing at the frame's own storage, and Call redirects ByRef slots.
// storage is never resized afterwards, so these pointers stay valid when the Frame is moved out.
Frame Interpreter::NewFrame(Procedure& p, const InstancePtr& me) {
  Frame f;
  f.proc = &p;
  f.me = me;
  f.storage.resize(static_cast<size_t>(p.num_slots));
  f.slots.resize(static_cast<size_t>(p.num_slots));
  for (size_t i = 0; i < f.slots.size(); ++i) f.slots[i] = &f.storage[i];
  return f;
}

Value Interpreter::RunFrame(Procedure& p, Frame& f) {
  FrameScope scope(*this, f);
  Context inner{*this, f};
  ExecBlock(p.body, inner);
  // The result is moved out of result_slot because the frame is about to be destroyed. A Sub
  // yields Empty.
  return p.is_function ? std::move(*f.slots[static_cast<size_t>(p.result_slot)]) : Value();
}

Value Interpreter::Call(Procedure& p, ExprList* args, Context& c, const InstancePtr& me) {
  const size_t count = args ? args->size() : 0;
  // The argument count must equal the parameter count exactly.
  if (count != p.params.size()) Raise(kWrongArgumentCount);
  DepthGuard guard(*this);
  Frame f = NewFrame(p, me);
  for (size_t i = 0; i < count; ++i) {
    Expr* a = (*args)[i].get();
    // A ByRef parameter is bound to the caller's variable only when the argument is a bare
    // variable name. Anything else, including a parenthesised (x) since that is a ParenExpr, is
    // evaluated into the frame's storage.
    if (!p.params[i].by_val) {
      if (Value* ref = VariableOf(a, c)) {
        f.slots[i] = ref;
        continue;
      }
    }
    f.storage[i] = Assignable(a->Eval(c));
  }
  return RunFrame(p, f);
}

// ByRef parameters point into args itself, so whoever calls Invoke sees the procedure's writes in
// the vector after it returns.
Value Interpreter::Call(Procedure& p, std::vector<Value>& args, const InstancePtr& me) {
  if (args.size() != p.params.size()) Raise(kWrongArgumentCount);
  DepthGuard guard(*this);
  Frame f = NewFrame(p, me);
  for (size_t i = 0; i < args.size(); ++i) {
    if (p.params[i].by_val) f.storage[i] = Assignable(args[i]);
    else f.slots[i] = &args[i];
  }
  return RunFrame(p, f);
}

Value Interpreter::CallProcedure(int index, ExprList* args, Context& c) {
  return Call(*program_.procs[static_cast<size_t>(index)], args, c, nullptr);
}

Value Interpreter::CallProcedure(int index, std::vector<Value>& args) {
  return Call(*program_.procs[static_cast<size_t>(index)], args, nullptr);
}

Value Interpreter::CallMember(const InstancePtr& me, int member, InvokeKind kind, std::vector<Value>& args) {
  ClassState& state = me->state();
  const ClassMember& m = state.def->members[static_cast<size_t>(member)];
  // A field-backed member is read by indexing the field. For a write, the value comes from the end
  // of args and the rest index an array field: obj.f(2) = 7 arrives as {2, 7}, stores 7 at element
  // 2.
  if (m.field >= 0) {
    Value& field = state.fields[static_cast<size_t>(m.field)];
    if (kind == InvokeKind::kGet || kind == InvokeKind::kCall) return IndexValue(field, args);
    Value stored = kind == InvokeKind::kSet ? SetValue(args.back()) : LetValue(args.back());
    args.pop_back();
    if (args.empty()) field = std::move(stored);
    else if (field.IsArray()) field.array_ptr()->At(Indexes(args)) = std::move(stored);
    else Raise(kTypeMismatch);
    return Value();
  }
  // Let and Set have their own procedures. Get and Call use the get procedure, or the call
  // procedure when there is no get.
  Procedure* p = kind == InvokeKind::kLet   ? m.let
                 : kind == InvokeKind::kSet ? m.set
                 : m.get                    ? m.get
                                            : m.call;
  if (!p) Raise(kNoSuchMember);
  return Call(*p, args, me);
}

Value Interpreter::CallMember(const InstancePtr& me, int member, ExprList* args, Context& c) {
  const ClassMember& m = me->state().def->members[static_cast<size_t>(member)];
  // The expression form always runs the get procedure, or else the call procedure.
  Procedure* p = m.get ? m.get : m.call;
  if (!p) Raise(kNoSuchMember);
  return Call(*p, args, c, me);
}

void Interpreter::Terminate(const InstancePtr& me) {
  std::vector<Value> none;
  // Goes through Call, so the terminate procedure gets a fresh frame and counts toward the depth
  // limit.
  Call(*me->state().def->terminate, none, me);
}

Value Interpreter::CallBuiltin(int index, ExprList* args, Context& c) {
  const Builtin& b = GetBuiltin(index);
  const size_t count = args ? args->size() : 0;
  // The count is checked against the builtin's range before any argument is evaluated.
  if (static_cast<int>(count) < b.min_args || static_cast<int>(count) > b.max_args) {
    Raise(kWrongArgumentCount);
  }
  std::vector<Value> values;
  if (args) values = EvalArgs(*args, c);
  return b.fn(*this, values);
}

Value Interpreter::CreateObject(const std::wstring& progid) {
  const std::wstring lower = LowerName(progid);
  // These three ProgIDs are matched case-insensitively. Any other goes to factory_, and a missing
  // factory or a null result raises Cannot create object with the ProgID.
  if (lower == L"scripting.dictionary") return Value::FromObject(NewDictionary());
  if (lower == L"scripting.filesystemobject") return Value::FromObject(NewFileSystemObject());
  if (lower == L"vbscript.regexp") return Value::FromObject(NewRegExp());
  if (factory_) {
    if (ObjectPtr o = factory_(progid)) return Value::FromObject(o);
  }
  throw ScriptError{kCannotCreateObject, ErrorDescription(kCannotCreateObject) + L": '" + progid + L"'",
                    kRuntimeSource};
}

Value Interpreter::NewObject(const std::wstring& class_name) {
  auto it = program_.classes.find(LowerName(class_name));
  if (it == program_.classes.end()) {
    // A RegExp the script has not defined as a class falls back to the built-in object.
    if (NameEquals(class_name, L"RegExp")) return Value::FromObject(NewRegExp());
    throw ScriptError{506, ErrorDescription(506), kRuntimeSource};
  }
  const ClassDef& def = *it->second;
  auto state = std::make_shared<ClassState>();
  state->def = &def;
  state->name = def.name;
  state->engine = life_;
  state->fields.reserve(def.fields.size());
  for (const ClassField& f : def.fields) {
    if (!f.is_array) {
      state->fields.emplace_back();
      continue;
    }
    // Array fields declared with bounds are fixed; ones declared without bounds are empty dynamic
    // arrays.
    ArrayPtr a = f.upper.empty() ? std::make_shared<Array>() : NewArray(f.upper);
    a->fixed = !f.upper.empty();
    state->fields.push_back(Value::FromArray(a));
  }
  auto me = std::make_shared<ClassInstance>(state);
  if (def.initialize) {
    std::vector<Value> none;
    Call(*def.initialize, none, me);
  }
  // Only an instance that came into being is terminated.
  state->initialized = true;
  return Value::FromObject(me);
}

void Interpreter::RaiseInterrupt() { Raise(kUserInterrupt); }

Flow Interpreter::ExecBlock(Block& block, Context& c) {
  for (auto& s : block) {
    Flow f;
    try {
      // An interrupt is checked before every statement, so even a block of plain statements can be
      // stopped.
      CheckInterrupt();
      f = s->Exec(c);
    } catch (ScriptError& e) {
      // Only the innermost statement stamps its position; enclosing blocks see line already set
      // and leave it alone.
      if (e.line < 0) {
        e.line = s->line;
        e.column = s->column;
      }
      // A user interrupt ignores Resume Next. Any other error is recorded in Err, and the next
      // statement runs.
      if (!c.frame.resume_next || e.number == kUserInterrupt) throw;
      err_->Set(e);
      continue;
    } catch (const std::bad_alloc&) {
      // An allocation failure inside a statement becomes Out of memory and follows the same Resume
      // Next rule.
      ScriptError e{kOutOfMemory, ErrorDescription(kOutOfMemory), kRuntimeSource, s->line, s->column};
      if (!c.frame.resume_next) throw e;
      err_->Set(e);
      continue;
    }
    if (f != Flow::kNormal) return f;
  }
  return Flow::kNormal;
}

void Interpreter::SizeGlobals() {
  while (global_storage_.size() < program_.global_implicit.size()) global_storage_.emplace_back();
  for (NameRef* ref : program_.unbound_globals) ref->global = &global_storage_[static_cast<size_t>(ref->slot)];
  program_.unbound_globals.clear();
}

// Text run by Eval or Execute may declare new locals. Their slots are separate heap Values, so
// pointers to existing slots are not moved. The top frame, which has no procedure, is skipped.
void Interpreter::FitFrame(Frame& f) {
  if (!f.proc) return;
  while (f.slots.size() < static_cast<size_t>(f.proc->num_slots)) {
    f.extra.push_back(std::make_unique<Value>());
    f.slots.push_back(f.extra.back().get());
  }
}

void Interpreter::Run(Unit& unit) {
  SizeGlobals();
  Context c{*this, top_};
  ExecBlock(unit.body, c);
}

Value Interpreter::Evaluate(Expr& expr) {
  SizeGlobals();
  Context c{*this, top_};
  try {
    return expr.Eval(c);
  } catch (ScriptError& e) {
    // Errors raised outside any statement take the expression's own position.
    if (e.line < 0) {
      e.line = expr.line;
      e.column = expr.column;
    }
    throw;
  }
}

namespace {

// What a script reaches through GetRef: its default member calls the
// procedure with the arguments given.
class ProcedureRefObject final : public Object {
 public:
  // Holds only a weak reference to the engine plus the procedure's index. Its default member, read
  // or called, runs the procedure with the given arguments, and ByRef parameters bind to that
  // vector.
  ProcedureRefObject(std::weak_ptr<Interpreter*> engine, int index) : engine_(std::move(engine)), index_(index) {}
  std::wstring TypeName() const override { return L"Object"; }
  int GetId(const std::wstring&) override { return kUnknownMember; }
  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override {
    if (id != kDefaultMember || kind == InvokeKind::kLet || kind == InvokeKind::kSet) Raise(kNoSuchMember);
    std::shared_ptr<Interpreter*> engine = engine_.lock();
    if (!engine) Raise(kObjectNotSet);
    return (*engine)->CallProcedure(index_, args);
  }

 private:
  std::weak_ptr<Interpreter*> engine_;
  int index_;
};

// Errors of text run by Eval or Execute are the running statement's: their
// positions inside the text mean nothing to the script's reader.
template <typename Fn>
auto AtCaller(Fn fn) {
  try {
    return fn();
  } catch (ScriptError& e) {
    // Clearing the position lets the ExecBlock running the Eval or Execute statement stamp its own
    // line.
    e.line = -1;
    e.column = -1;
    throw;
  }
}

}  // namespace

Value Interpreter::EvalText(const std::wstring& text) {
  return AtCaller([&] {
    Frame& f = *current_;
    // Parsing against the current frame's procedure lets names in the text resolve to its locals.
    // Storage is sized after parsing, for anything the text added.
    ExprPtr expr = ParseExpression(text, program_, 0, f.proc);
    SizeGlobals();
    FitFrame(f);
    Context c{*this, f};
    return expr->Eval(c);
  });
}

void Interpreter::ExecuteText(const std::wstring& text, bool global) {
  AtCaller([&] {
    // global chooses the top frame; otherwise the text runs in the current frame's scope.
    Frame& f = global ? top_ : *current_;
    std::unique_ptr<Unit> unit = ParseProgram(text, program_, 0, f.proc);
    SizeGlobals();
    FitFrame(f);
    // The text has an error mode of its own: an error ends it and reaches
    // the statement that ran it, whose own mode then applies.
    struct Mode {
      Frame& f;
      bool saved;
      ~Mode() { f.resume_next = saved; }
    } mode{f, f.resume_next};
    f.resume_next = false;
    // Making f current means Eval or Execute nested inside this text sees the same frame.
    FrameScope scope(*this, f);
    Context c{*this, f};
    ExecBlock(unit->body, c);
  });
}

Value Interpreter::ProcedureRef(const std::wstring& name) {
  auto it = program_.proc_index.find(LowerName(name));
  // A name that is not a procedure raises Invalid procedure call.
  if (it == program_.proc_index.end()) Raise(kInvalidCall);
  return Value::FromObject(std::make_shared<ProcedureRefObject>(life_, it->second));
}

}  // namespace vbs
