/*
 * Parses script text into a Unit of statements, or a single expression, and adds what it declares
 * to a shared Program. The Parser class tokenizes the whole text first. Recursive-descent methods
 * then build statement and expression trees, and collect new procedures, classes and declared
 * names in the parser's own lists. Each name reference is recorded together with the procedure it
 * appears in. Until Commit runs at the end of a successful parse, the Program is only read. Commit
 * moves the new procedures and classes in and resolves every recorded reference. When a running
 * procedure is given as the scope, the text's top-level names are placed in that procedure's
 * locals instead of the globals.
 */
#include "platform/vbscript/parser.h"

#include <algorithm>
#include <unordered_set>

#include "platform/vbscript/builtins.h"
#include "platform/vbscript/errors.h"
#include "platform/vbscript/lexer.h"

namespace vbs {
namespace {

// Words that end a block: a statement cannot start with them.
bool IsBlockEnd(const std::wstring& w) {
  // Callers pass the token's lowered spelling, so the check ignores case.
  return w == L"end" || w == L"else" || w == L"elseif" || w == L"case" || w == L"loop" ||
         w == L"next" || w == L"wend";
}

// Reserved words that can never be a variable's name.
bool IsReserved(const std::wstring& w) {
  // Built once, on the first call; the lookup is on lowered text.
  static const std::unordered_set<std::wstring> kWords = {
      L"and", L"call", L"case", L"class", L"const", L"dim", L"do", L"each", L"else",
      L"elseif", L"empty", L"end", L"eqv", L"erase", L"exit", L"false", L"for",
      L"function", L"if", L"imp", L"in", L"is", L"loop", L"mod", L"new", L"next",
      L"not", L"nothing", L"null", L"on", L"or", L"private", L"public", L"redim",
      L"select", L"set", L"sub", L"then", L"to", L"true", L"until", L"wend", L"while",
      L"with", L"xor", L"byval", L"byref", L"let"};
  return kWords.count(w) != 0;
}

// Deeper trees would be walked (and freed) by deeper native recursion than
// a thread's stack is sure to hold; such texts fail to compile instead.
constexpr int kMaxDepth = 1000;

// One parser handles one text. pos_ indexes tokens_, and Next never moves past the last token, so
// once the end is reached Peek keeps returning the end token and no loop can run off the vector.
class Parser {
 public:
  Parser(const std::wstring& text, Program& program, int first_line, Procedure* scope)
      : tokens_(Tokenize(text)), program_(program), scope_(scope), proc_(scope) {
    for (Token& t : tokens_) t.line += first_line;
  }

  // Option Explicit is accepted only here, before any other statement; later, ParseStatement
  // rejects "option". A top-level Sub or Function may carry Public or Private, and both are parsed
  // as public.
  std::unique_ptr<Unit> RunUnit() {
    auto unit = std::make_unique<Unit>();
    SkipSeparators();
    if (IsWord(L"option")) {
      Next();
      ExpectWord(L"explicit", kSyntaxError);
      option_explicit_ = true;
      EndOfStatement();
    }
    while (Peek().kind != Tok::kEnd) {
      SkipSeparators();
      if (Peek().kind == Tok::kEnd) break;
      if (IsProcedureStart(0) ||
          ((IsWord(L"public") || IsWord(L"private")) && IsProcedureStart(1))) {
        // Only the word that is present is consumed; the result of || is thrown away.
        AcceptWord(L"public") || AcceptWord(L"private");
        ParseProcedure(true, false);
        continue;
      }
      if (IsWord(L"class")) {
        ParseClass();
        continue;
      }
      // A stray End, Next, Loop and the like at top level gets an error chosen from the word
      // itself.
      if (Peek().kind == Tok::kIdent && IsBlockEnd(Peek().lower)) FailHere(UnexpectedEnd(Peek().lower));
      unit->body.push_back(ParseStatement());
      EndOfStatement();
    }
    // Commit runs only once the whole text has parsed, so any throw before it leaves the Program
    // as it was.
    Commit();
    return unit;
  }

  // The text must be one expression with only newlines around it. A colon or any other trailing
  // token fails with kExpectedEndOfStatement. Commit still runs, so the names in the expression
  // are resolved and undeclared ones get implicit slots.
  ExprPtr RunExpression() {
    SkipNewlines();
    ExprPtr e = ParseExpr();
    SkipNewlines();
    if (Peek().kind != Tok::kEnd) FailHere(kExpectedEndOfStatement);
    Commit();
    return e;
  }

 private:
  // ---- tokens ----
  const Token& Peek() const { return tokens_[pos_]; }
  // Lookahead beyond the end is clamped to the last token.
  const Token& PeekAt(size_t n) const { return tokens_[std::min(pos_ + n, tokens_.size() - 1)]; }
  // Returns the current token, then advances unless the current token is already the last one.
  const Token& Next() { const Token& t = tokens_[pos_]; if (pos_ + 1 < tokens_.size()) ++pos_; return t; }
  // w must be lowercase, because it is compared with the token's lowered text.
  bool IsWord(const wchar_t* w) const { return Peek().kind == Tok::kIdent && Peek().lower == w; }
  // Operators are compared by their exact token text, so "<" never matches a "<=" token.
  bool IsOp(const wchar_t* op) const { return Peek().kind == Tok::kOp && Peek().text == op; }
  bool AcceptWord(const wchar_t* w) { if (IsWord(w)) { Next(); return true; } return false; }
  bool AcceptOp(const wchar_t* op) { if (IsOp(op)) { Next(); return true; } return false; }
  void ExpectWord(const wchar_t* w, std::int32_t error) { if (!AcceptWord(w)) FailHere(error); }
  void ExpectOp(const wchar_t* op, std::int32_t error) { if (!AcceptOp(op)) FailHere(error); }

  // The error is reported at the current token. Callers that want it at an earlier token set pos_
  // back first.
  [[noreturn]] void FailHere(std::int32_t number) const {
    const Token& t = Peek();
    throw ScriptError{number, ErrorDescription(number), kCompileSource, t.line, t.column};
  }

  // Maps a block-ending word found where a statement should start to an error number. Only Next
  // and Loop get numbers of their own; every other word gives kExpectedStatement.
  std::int32_t UnexpectedEnd(const std::wstring& w) const {
    if (w == L"next") return kUnexpectedNext;
    if (w == L"loop") return 1038;
    return kExpectedStatement;
  }

  // Inside a single-line If, Else also ends a statement, so "If a Then b Else c" splits before
  // Else.
  bool AtEndOfStatement() const {
    Tok k = Peek().kind;
    return k == Tok::kNewline || k == Tok::kColon || k == Tok::kEnd ||
           (single_line_if_ && IsWord(L"else"));
  }
  // Inside a single-line If nothing is consumed: the colon, newline or Else is left for
  // ParseSingleLineBody and ParseIf to read. Otherwise exactly one separator is consumed, but
  // never the end token.
  void EndOfStatement() {
    if (!AtEndOfStatement()) FailHere(kExpectedEndOfStatement);
    if (single_line_if_) return;
    if (Peek().kind != Tok::kEnd) Next();
  }
  void SkipSeparators() {
    while (Peek().kind == Tok::kNewline || Peek().kind == Tok::kColon) Next();
  }
  void SkipNewlines() { while (Peek().kind == Tok::kNewline) Next(); }

  // Creates a node carrying t's line and column, so later errors can point at it.
  template <typename T>
  std::unique_ptr<T> At(const Token& t) {
    auto n = std::make_unique<T>();
    n->line = t.line;
    n->column = t.column;
    return n;
  }

  // Returns the name in its original case. Any reserved word is refused.
  std::wstring Identifier() {
    if (Peek().kind != Tok::kIdent || IsReserved(Peek().lower)) FailHere(kExpectedIdentifier);
    return Next().text;
  }

  // Records a pointer to the node's NameRef together with the current proc_ (null at the script's
  // top level), for Commit to resolve. The node lives on the heap, so the pointer stays valid
  // while the unique_ptr moves between trees. When a node is replaced, ReplaceRef moves the record
  // to the new node.
  std::unique_ptr<NameExpr> NewName(const Token& t, const std::wstring& name) {
    auto n = At<NameExpr>(t);
    n->ref.name = name;
    n->ref.lower = LowerName(name);
    refs_.push_back({&n->ref, proc_});
    return n;
  }

  // ---- declarations ----
  void Declare(const std::wstring& lower, const Token& at) {
    // Declarations take one of three paths: into the running scope procedure (held in
    // scope_declared_ until Commit), into a procedure of this text (slot taken at once), or at top
    // level (held in declared_globals_). In the scope procedure, only a non-implicit slot below
    // own_slots, or a name declared earlier in this text, counts as a clash. For example, if an
    // earlier text added y at slot 3 and own_slots is 3, a new Dim y passes.
    if (proc_ && proc_ == scope_) {
      // A running procedure's scope changes only when the whole text parses.
      // Names an earlier text declared are declared afresh: every call of
      // the procedure starts with its own variables.
      auto own = proc_->locals.find(lower);
      if ((own != proc_->locals.end() && own->second < proc_->own_slots && !proc_->implicit[own->second]) ||
          std::count(scope_declared_.begin(), scope_declared_.end(), lower)) {
        // at refers into tokens_, so this pointer difference is its index; the error then points
        // at the declared name.
        pos_ = &at - tokens_.data();
        FailHere(kNameRedefined);
      }
      scope_declared_.push_back(lower);
    } else if (proc_) {
      // The function's result slot is also keyed by the function's name, so "Dim f" inside
      // Function f fails here as a redefinition.
      if (proc_->locals.count(lower) && !proc_->implicit[proc_->locals[lower]]) {
        pos_ = &at - tokens_.data();
        FailHere(kNameRedefined);
      }
      proc_->locals[lower] = proc_->num_slots++;
      proc_->implicit.push_back(false);
    } else {
      // A top-level name clashes with globals or procedures declared in this text, an explicitly
      // declared program global, or any program procedure. A global that was only implicit may be
      // declared.
      if (declared_globals_.count(lower) || new_procs_index_.count(lower) ||
          (program_.globals.count(lower) && !program_.global_implicit[program_.globals[lower]]) ||
          program_.proc_index.count(lower)) {
        pos_ = &at - tokens_.data();
        FailHere(kNameRedefined);
      }
      declared_globals_.insert(lower);
    }
  }

  // "property" counts even outside a class; ParseProcedure then reports that it must be inside
  // one.
  bool IsProcedureStart(size_t ahead) const {
    const Token& t = PeekAt(ahead);
    return t.kind == Tok::kIdent && (t.lower == L"sub" || t.lower == L"function" || t.lower == L"property");
  }

  // Sub, Function or (in a class) Property Get/Let/Set, its visibility
  // already read.
  void ParseProcedure(bool is_public, bool is_default) {
    // Lowered, so that it can be compared with the End keyword and with Exit later.
    const std::wstring kind = Next().lower;
    auto proc = std::make_unique<Procedure>();
    std::wstring property_kind;
    if (kind == L"property") {
      if (!class_) {
        // Steps back onto the Property word, so the error points there and not at what follows it.
        --pos_;
        FailHere(kMustBeInClass);
      }
      if (!IsWord(L"get") && !IsWord(L"let") && !IsWord(L"set")) FailHere(kExpectedPropertyKind);
      property_kind = Next().lower;
      proc->is_property = true;
    }
    // Property Get returns a value, just as Function does.
    const bool is_function = kind == L"function" || property_kind == L"get";
    const Token& name_token = Peek();
    proc->name = Identifier();
    proc->lower = LowerName(proc->name);
    proc->is_function = is_function;
    if (class_) {
      // A class procedure becomes a class member. A plain procedure is checked against procedures
      // in this text and in the program, and against globals declared in this text.
      DeclareMethod(*proc, property_kind, is_public, is_default, name_token);
    } else if (new_procs_index_.count(proc->lower) || program_.proc_index.count(proc->lower) ||
               declared_globals_.count(proc->lower)) {
      pos_ = &name_token - tokens_.data();
      FailHere(kNameRedefined);
    }
    // Parameters are optional. Each one takes the next slot in order, and "x()" is accepted and
    // only marks the name. For example, Function f(a, b) puts a in slot 0, b in slot 1 and the
    // result in slot 2.
    if (AcceptOp(L"(")) {
      if (!AcceptOp(L")")) {
        do {
          Param p;
          if (AcceptWord(L"byval")) p.by_val = true;
          else AcceptWord(L"byref");
          const Token& at = Peek();
          p.lower = LowerName(Identifier());
          if (AcceptOp(L"(")) ExpectOp(L")", kExpectedRParen);
          for (const Param& q : proc->params) {
            if (q.lower == p.lower) { pos_ = &at - tokens_.data(); FailHere(kNameRedefined); }
          }
          proc->locals[p.lower] = proc->num_slots++;
          proc->implicit.push_back(false);
          proc->params.push_back(p);
        } while (AcceptOp(L","));
        ExpectOp(L")", kExpectedRParen);
      }
    }
    if (class_) CheckClassProcedure(*proc, property_kind, is_default);
    if (is_function) {
      // The result slot comes after the parameters and is also keyed by the function's name, so
      // assigning to the name sets the return value.
      proc->result_slot = proc->num_slots++;
      proc->implicit.push_back(false);
      proc->locals[proc->lower] = proc->result_slot;
    }
    EndOfStatement();
    // Procedures cannot nest, because ParseBlock refuses a procedure start. So the current size of
    // new_procs_ is the position this procedure will take when it is pushed after its body.
    if (!class_) new_procs_index_[proc->lower] = static_cast<int>(new_procs_.size());
    // While the body is parsed, Declare and NewName attach to this procedure; afterwards they go
    // back to the outer scope.
    proc_ = proc.get();
    proc->body = ParseBlock();
    proc_ = scope_;
    ExpectWord(L"end", kExpectedEnd);
    // The closing End must repeat the opening keyword, for example "End Property" for any
    // property.
    ExpectWord(kind.c_str(), kind == L"function" ? kExpectedFunction
                             : kind == L"sub"    ? kExpectedSub
                                                 : kExpectedProperty);
    EndOfStatement();
    // Added only after the whole procedure has parsed; on a throw, the unique_ptr frees it.
    new_procs_.push_back(std::move(proc));
  }

  // ---- classes ----
  void ParseClass() {
    // Skips the Class word.
    Next();
    const Token& name_token = Peek();
    auto def = std::make_unique<ClassDef>();
    def->name = Identifier();
    def->lower = LowerName(def->name);
    // A class name must be new both to the program and to this text.
    const bool known = program_.classes.count(def->lower) ||
                       std::any_of(new_classes_.begin(), new_classes_.end(),
                                   [&](const auto& c) { return c->lower == def->lower; });
    if (known) {
      pos_ = &name_token - tokens_.data();
      FailHere(kNameRedefined);
    }
    EndOfStatement();
    // Setting class_ lets ParseProcedure accept Property and makes new procedures class members.
    class_ = def.get();
    for (;;) {
      SkipSeparators();
      // Reaching the end of the text inside a class fails with kExpectedEnd.
      if (Peek().kind == Tok::kEnd) FailHere(kExpectedEnd);
      if (AcceptWord(L"end")) {
        ExpectWord(L"class", kExpectedClass);
        EndOfStatement();
        break;
      }
      ParseClassMember();
    }
    class_ = nullptr;
    // Only a member's Sub or Function counts here, so a field or property named Class_Initialize
    // gives null.
    auto special = [&](const wchar_t* name) {
      auto it = def->member_index.find(name);
      return it == def->member_index.end() ? nullptr : def->members[static_cast<size_t>(it->second)].call;
    };
    def->initialize = special(L"class_initialize");
    def->terminate = special(L"class_terminate");
    new_classes_.push_back(std::move(def));
  }

  // Public may be followed by Default; Private Default is refused.
  void ParseClassMember() {
    bool is_public = true, is_default = false, visibility = false;
    if (AcceptWord(L"public")) {
      visibility = true;
      is_default = AcceptWord(L"default");
    } else if (AcceptWord(L"private")) {
      visibility = true;
      is_public = false;
      if (IsWord(L"default")) FailHere(kDefaultNotPublic);
    }
    if (IsProcedureStart(0)) {
      ParseProcedure(is_public, is_default);
      return;
    }
    // A non-procedure member must start with Dim or a visibility word, so "Public x" and "Dim x"
    // declare fields. Default before a field, or a bare statement, fails.
    if (is_default || (!AcceptWord(L"dim") && !visibility)) FailHere(kExpectedStatement);
    do {
      const Token& at = Peek();
      ClassMember& m = AddMember(LowerName(Identifier()), at);
      m.is_public = is_public;
      // The field's index is its position in the class's fields list, and the member records that
      // index.
      m.field = static_cast<int>(class_->fields.size());
      ClassField field;
      if (AcceptOp(L"(")) {
        field.is_array = true;
        if (!AcceptOp(L")")) {
          do {
            // Field bounds must be number literals, read as longs. "x()" gives an array with no
            // bounds.
            if (Peek().kind != Tok::kNumber) FailHere(kExpectedInteger);
            field.upper.push_back(Next().value.ToLong());
          } while (AcceptOp(L","));
          ExpectOp(L")", kExpectedRParen);
        }
      }
      class_->fields.push_back(std::move(field));
    } while (AcceptOp(L","));
    EndOfStatement();
  }

  // member_index maps each lowered name to its position in members. The returned reference is
  // valid only until the next push onto members, and callers finish with it before adding another
  // member.
  ClassMember& AddMember(const std::wstring& lower, const Token& at) {
    if (class_->member_index.count(lower)) {
      pos_ = &at - tokens_.data();
      FailHere(kNameRedefined);
    }
    class_->member_index[lower] = static_cast<int>(class_->members.size());
    class_->members.push_back(ClassMember{});
    class_->members.back().lower = lower;
    return class_->members.back();
  }

  // Runs after the parameters are read. Default is not allowed on Let or Set, Let and Set need at
  // least one parameter, and Class_Initialize and Class_Terminate take none.
  void CheckClassProcedure(const Procedure& proc, const std::wstring& property_kind, bool is_default) {
    if (is_default && (property_kind == L"let" || property_kind == L"set")) FailHere(kDefaultNotOnLetSet);
    if ((property_kind == L"let" || property_kind == L"set") && proc.params.empty()) FailHere(kPropertyArgument);
    if ((proc.lower == L"class_initialize" || proc.lower == L"class_terminate") && !proc.params.empty()) {
      FailHere(kInitializeArguments);
    }
  }

  // A procedure joins its class's members; a property's Get, Let and Set
  // share one member.
  void DeclareMethod(Procedure& proc, const std::wstring& property_kind, bool is_public, bool is_default,
                     const Token& at) {
    // owner makes Resolve look in this class's members before the globals.
    proc.owner = class_;
    auto redefined = [&] {
      pos_ = &at - tokens_.data();
      FailHere(kNameRedefined);
    };
    auto it = class_->member_index.find(proc.lower);
    ClassMember* m = nullptr;
    if (it == class_->member_index.end()) {
      m = &AddMember(proc.lower, at);
    } else {
      m = &class_->members[static_cast<size_t>(it->second)];
      // An existing name can only gain another property accessor. A Sub or Function that reuses a
      // name fails, and so does any procedure whose name is a field or already has a Sub or
      // Function. For example, Property Get X and then Property Let X share one member, but a
      // second Property Get X fails at the check that follows.
      if (property_kind.empty() || m->field >= 0 || m->call) redefined();
    }
    Procedure** place = property_kind.empty() ? &m->call
                        : property_kind == L"get" ? &m->get
                        : property_kind == L"let" ? &m->let
                                                  : &m->set;
    if (*place) redefined();
    *place = &proc;
    // The visibility of the accessor parsed last is the member's visibility.
    m->is_public = is_public;
    // Several accessors of the same member may each be marked Default; only a different member
    // conflicts.
    if (is_default) {
      const int index = class_->member_index[proc.lower];
      if (class_->default_member >= 0 && class_->default_member != index) {
        pos_ = &at - tokens_.data();
        FailHere(kMultipleDefault);
      }
      class_->default_member = index;
    }
  }

  // Statements up to a block-ending word (left for the caller to check).
  Block ParseBlock() {
    // Also stops at the end of the text, leaving the caller's closing Expect to report what is
    // missing.
    Block block;
    for (;;) {
      SkipSeparators();
      if (Peek().kind == Tok::kEnd) return block;
      if (Peek().kind == Tok::kIdent && IsBlockEnd(Peek().lower)) {
        // "End" alone could be followed by anything; the caller checks.
        return block;
      }
      // Procedures exist only at top level or in a class, never inside a block.
      if (IsProcedureStart(0)) FailHere(kSyntaxError);
      block.push_back(ParseStatement());
      EndOfStatement();
    }
  }

  // ---- statements ----
  StmtPtr ParseStatement() {
    // Each statement adds one level to the recursion count, so deeply nested blocks fail with
    // kOutOfStackSpace.
    Nesting guard(*this);
    const Token& t = Peek();
    // Inside a With, a statement may begin with ".member".
    if (t.kind == Tok::kOp && t.text == L"." && with_depth_ > 0) return ParseCallOrAssign();
    if (t.kind != Tok::kIdent) FailHere(kExpectedStatement);
    const std::wstring& w = t.lower;
    // Private Const and Public Const are accepted only where proc_ is null, which is at the
    // script's top level and not in a scope procedure.
    if ((w == L"private" || w == L"public") && !proc_ && PeekAt(1).lower == L"const") {
      Next();
      Next();
      return ParseConst(t);
    }
    // At top level, Public and Private without Const act like Dim.
    if (w == L"dim" || ((w == L"private" || w == L"public") && !proc_)) { Next(); return ParseDim(t, false); }
    if (w == L"redim") { Next(); return ParseDim(t, true); }
    if (w == L"const") { Next(); return ParseConst(t); }
    if (w == L"set") { Next(); return ParseAssign(t, true); }
    if (w == L"let") { Next(); return ParseAssign(t, false); }
    if (w == L"if") return ParseIf();
    if (w == L"select") return ParseSelect();
    if (w == L"for") return ParseFor();
    if (w == L"do") return ParseDo();
    if (w == L"while") return ParseWhile();
    if (w == L"exit") return ParseExit();
    if (w == L"call") { Next(); return ParseCall(t); }
    if (w == L"with") return ParseWith();
    if (w == L"on") return ParseOnError();
    // Erase takes a single plain name and declares nothing.
    if (w == L"erase") {
      Next();
      auto s = At<EraseStmt>(t);
      const Token& at = Peek();
      s->var = NewName(at, Identifier());
      return s;
    }
    if (w == L"option") FailHere(kMustBeFirstStatement);
    if (w == L"class") FailHere(kSyntaxError);
    if (IsReserved(w)) FailHere(kExpectedStatement);
    return ParseCallOrAssign();
  }

  // ReDim declares nothing and leaves the name to resolution at Commit.
  StmtPtr ParseDim(const Token& t, bool redim) {
    auto s = At<DimStmt>(t);
    s->redim = redim;
    if (redim && AcceptWord(L"preserve")) s->preserve = true;
    do {
      DimItem item;
      const Token& at = Peek();
      std::wstring name = Identifier();
      if (!redim) Declare(LowerName(name), at);
      item.var = NewName(at, name);
      if (AcceptOp(L"(")) {
        item.is_array = true;
        if (!AcceptOp(L")")) {
          do {
            if (redim) {
              // ReDim bounds may be any expression.
              item.bounds.push_back(ParseExpr());
            } else {
              // Dim takes constant bounds only.
              if (Peek().kind != Tok::kNumber) FailHere(kExpectedInteger);
              // Each bound becomes a literal node that keeps the number's lexed value.
              auto lit = At<LiteralExpr>(Peek());
              lit->value = Next().value;
              item.bounds.push_back(std::move(lit));
            }
          } while (AcceptOp(L","));
          ExpectOp(L")", kExpectedRParen);
        } else if (redim) {
          FailHere(kExpectedExpression);
        }
      } else if (redim) {
        FailHere(kExpectedLParen);
      }
      s->items.push_back(std::move(item));
    } while (AcceptOp(L","));
    return s;
  }

  // Each name is declared, so repeating it fails. The value may be any expression.
  StmtPtr ParseConst(const Token& t) {
    auto s = At<ConstStmt>(t);
    do {
      const Token& at = Peek();
      std::wstring name = Identifier();
      Declare(LowerName(name), at);
      auto var = NewName(at, name);
      ExpectOp(L"=", kExpectedEquals);
      ExprPtr value = ParseExpr();
      s->items.emplace_back(std::move(var), std::move(value));
    } while (AcceptOp(L","));
    return s;
  }

  // Accepts a plain name, or a With-relative ".member", and then any postfix chain.
  ExprPtr ParseTarget() {
    if (IsOp(L".") && with_depth_ > 0) return ParsePostfix(nullptr);
    const Token& at = Peek();
    if (at.kind != Tok::kIdent || IsReserved(at.lower)) FailHere(kExpectedIdentifier);
    Next();
    return ParsePostfix(NewName(at, at.text));
  }

  StmtPtr ParseAssign(const Token& t, bool is_set) {
    ExprPtr target = ParseTarget();
    ExpectOp(L"=", kExpectedEquals);
    return Assignment(t, std::move(target), ParseExpr(), is_set);
  }

  // target = value; "Mid(...) = text" is the Mid statement.
  StmtPtr Assignment(const Token& t, ExprPtr target, ExprPtr value, bool is_set) {
    // A call to Mid on the left side, without Set, becomes the Mid statement. release and reset
    // hand the same CallExpr object to the new statement, so the NameRef recorded for it stays
    // valid.
    if (auto call = dynamic_cast<CallExpr*>(target.get()); call && !is_set && call->ref.lower == L"mid") {
      auto s = At<MidStmt>(t);
      target.release();
      s->target.reset(call);
      s->value = std::move(value);
      return s;
    }
    auto s = At<AssignStmt>(t);
    s->is_set = is_set;
    s->target = std::move(target);
    s->value = std::move(value);
    return s;
  }

  // After Call, the arguments in parentheses are ordinary arguments and are not wrapped as
  // by-value.
  StmtPtr ParseCall(const Token& t) {
    auto s = At<CallStmt>(t);
    s->call = ParseTarget();
    return s;
  }

  // Calls and indexes always carry parentheses; a member carries them only when has_args is set.
  static bool HasParenArgs(const Expr* e) {
    if (dynamic_cast<const CallExpr*>(e) || dynamic_cast<const IndexExpr*>(e)) return true;
    auto m = dynamic_cast<const MemberExpr*>(e);
    return m && m->has_args;
  }
  // Returns null for any node that has no argument list.
  static ExprList* ArgsOf(Expr* e) {
    if (auto c = dynamic_cast<CallExpr*>(e)) return &c->args;
    if (auto i = dynamic_cast<IndexExpr*>(e)) return &i->args;
    if (auto m = dynamic_cast<MemberExpr*>(e)) return &m->args;
    return nullptr;
  }

  // The wrapped node's depth is one more than that of its contents.
  ExprPtr Parenthesised(ExprPtr e) {
    auto p = std::make_unique<ParenExpr>();
    p->line = e->line;
    p->column = e->column;
    p->inner = std::move(e);
    SetDepth(p.get(), p->inner->depth);
    return p;
  }

  // A name followed by "=" makes an assignment, so "a = b" at statement level is never a
  // comparison. Otherwise the statement is a call, whose arguments come either in one pair of
  // parentheses or after the target without them.
  StmtPtr ParseCallOrAssign() {
    const Token& t = Peek();
    ExprPtr target = ParseTarget();
    if (AcceptOp(L"=")) return Assignment(t, std::move(target), ParseExpr(), false);
    auto s = At<CallStmt>(t);
    if (AtEndOfStatement()) {
      // "Sub (x)" passes x by value; "Sub (x, y)" is no valid call.
      if (HasParenArgs(target.get())) {
        ExprList* args = ArgsOf(target.get());
        if (args->size() > 1) FailHere(kParenthesesOnSubCall);
        if (args->size() == 1) (*args)[0] = Parenthesised(std::move((*args)[0]));
      }
      s->call = std::move(target);
      return s;
    }
    ExprList args;
    if (HasParenArgs(target.get())) {
      // "Sub (a), b": the parentheses belonged to the first argument.
      ExprList* inner = ArgsOf(target.get());
      // For example, "Foo (a), b" gives the arguments (a) and b. "Foo (a) b" and "Foo (a, b), c"
      // both fail.
      if (inner->size() != 1 || !IsOp(L",")) FailHere(kExpectedEndOfStatement);
      args.push_back(Parenthesised(std::move((*inner)[0])));
      inner->clear();
      // Consumes the comma after the first argument.
      Next();
      target = Unparenthesise(std::move(target));
    }
    // ParseArg allows arguments to be left out, as in "Foo , b".
    do {
      args.push_back(ParseArg());
    } while (AcceptOp(L","));
    if (!AtEndOfStatement()) FailHere(kExpectedEndOfStatement);
    // Only a plain name or a member without parentheses may take arguments this way.
    s->call = AttachArgs(std::move(target), std::move(args));
    return s;
  }

  // The call expression minus its (now empty) argument parentheses.
  ExprPtr Unparenthesise(ExprPtr e) {
    // A call turns back into a name, and its record moves to the new node. A member only loses its
    // flag, since its list is already empty. An index gives back its base. Callers reach this only
    // after HasParenArgs, so one of the three casts succeeds.
    if (auto c = dynamic_cast<CallExpr*>(e.get())) {
      auto n = std::make_unique<NameExpr>();
      n->line = c->line;
      n->column = c->column;
      n->ref = c->ref;
      ReplaceRef(&c->ref, &n->ref);
      return n;
    }
    if (auto m = dynamic_cast<MemberExpr*>(e.get())) {
      m->has_args = false;
      return e;
    }
    auto i = dynamic_cast<IndexExpr*>(e.get());
    return std::move(i->base);
  }

  // Arguments written after a statement's call target, without parentheses.
  ExprPtr AttachArgs(ExprPtr target, ExprList args) {
    // Anything else, such as an index or a member that already has parentheses, cannot take
    // arguments without parentheses and fails.
    auto m = dynamic_cast<MemberExpr*>(target.get());
    if (!dynamic_cast<NameExpr*>(target.get()) && !(m && !m->has_args)) FailHere(kExpectedEndOfStatement);
    return WithArgs(std::move(target), std::move(args));
  }

  // e(args): a name becomes a call, a member gets its arguments, anything
  // else is indexed.
  ExprPtr WithArgs(ExprPtr e, ExprList args) {
    // The NameExpr is freed on return, so its ref is copied and its record moves to the CallExpr.
    if (auto n = dynamic_cast<NameExpr*>(e.get())) {
      auto c = std::make_unique<CallExpr>();
      c->line = n->line;
      c->column = n->column;
      c->ref = n->ref;
      ReplaceRef(&n->ref, &c->ref);
      c->args = std::move(args);
      SetDepth(c.get(), ArgsDepth(c->args));
      return c;
    }
    if (auto m = dynamic_cast<MemberExpr*>(e.get()); m && !m->has_args) {
      m->has_args = true;
      m->args = std::move(args);
      // m->depth - 1 is its object's depth. For example, with an object at depth 2 and deepest
      // argument at depth 5, the member becomes depth 6.
      SetDepth(m, std::max(m->depth - 1, ArgsDepth(m->args)));
      return e;
    }
    // For example, "f(1)(2)" becomes an index over the call f(1).
    auto i = std::make_unique<IndexExpr>();
    i->line = e->line;
    i->column = e->column;
    i->base = std::move(e);
    i->args = std::move(args);
    SetDepth(i.get(), std::max(i->base->depth, ArgsDepth(i->args)));
    return i;
  }

  // The search starts from the newest record, where the node just parsed usually is. A pointer
  // that is not found changes nothing.
  void ReplaceRef(NameRef* from, NameRef* to) {
    for (auto r = refs_.rbegin(); r != refs_.rend(); ++r) {
      if (r->first == from) {
        r->first = to;
        return;
      }
    }
  }

  // Statements separated by colons. A colon followed by a newline, the end or Else ends the body;
  // any other token that follows a statement is left for ParseIf to check.
  Block ParseSingleLineBody() {
    Block block;
    for (;;) {
      block.push_back(ParseStatement());
      if (Peek().kind == Tok::kColon) {
        Next();
        if (Peek().kind == Tok::kNewline || Peek().kind == Tok::kEnd || IsWord(L"else")) break;
        continue;
      }
      break;
    }
    return block;
  }

  StmtPtr ParseIf() {
    const Token& t = Next();
    auto s = At<IfStmt>(t);
    ExprPtr cond = ParseExpr();
    ExpectWord(L"then", kExpectedThen);
    // Anything after Then other than a newline or the end makes the If a single-line one.
    if (Peek().kind != Tok::kNewline && Peek().kind != Tok::kEnd) {
      // Single-line form: ends at the line's end.
      bool outer = single_line_if_;
      single_line_if_ = true;
      Block then_block = ParseSingleLineBody();
      s->branches.emplace_back(std::move(cond), std::move(then_block));
      // In "If a Then If b Then c Else d", the inner ParseIf takes the Else, so Else binds to the
      // innermost If.
      if (AcceptWord(L"else")) s->otherwise = ParseSingleLineBody();
      single_line_if_ = outer;
      if (Peek().kind != Tok::kNewline && Peek().kind != Tok::kEnd) FailHere(kExpectedEndOfStatement);
      return s;
    }
    Block body = ParseBlock();
    s->branches.emplace_back(std::move(cond), std::move(body));
    for (;;) {
      if (AcceptWord(L"elseif")) {
        ExprPtr c = ParseExpr();
        ExpectWord(L"then", kExpectedThen);
        EndOfBlockHeader();
        Block b = ParseBlock();
        s->branches.emplace_back(std::move(c), std::move(b));
        continue;
      }
      if (AcceptWord(L"else")) {
        // A statement may follow Else on its own line ("Else If ... End If").
        if (Peek().kind == Tok::kNewline || Peek().kind == Tok::kColon) Next();
        s->otherwise = ParseBlock();
        ExpectWord(L"end", kExpectedEnd);
        ExpectWord(L"if", kExpectedIf);
        return s;
      }
      ExpectWord(L"end", kExpectedEnd);
      ExpectWord(L"if", kExpectedIf);
      return s;
    }
  }

  // Consumes one newline or colon. The end token is left in place, so the following block is empty
  // and the closing Expect reports what is missing.
  void EndOfBlockHeader() {
    if (Peek().kind == Tok::kNewline || Peek().kind == Tok::kColon) { Next(); return; }
    if (Peek().kind == Tok::kEnd) return;
    FailHere(kExpectedEndOfStatement);
  }

  // Statements between "Select Case x" and the first Case are not allowed: the loop does not
  // start, and ExpectWord("end") fails.
  StmtPtr ParseSelect() {
    const Token& t = Next();
    ExpectWord(L"case", kExpectedCase);
    auto s = At<SelectStmt>(t);
    s->subject = ParseExpr();
    EndOfBlockHeader();
    SkipSeparators();
    // Each clause's block stops at the next Case word, because ParseBlock treats Case as a block
    // end.
    while (AcceptWord(L"case")) {
      // Case Else ends the list, so any Case after it fails at "End Select".
      if (AcceptWord(L"else")) {
        if (Peek().kind == Tok::kColon || Peek().kind == Tok::kNewline) Next();
        s->otherwise = ParseBlock();
        s->has_else = true;
        break;
      }
      SelectStmt::Case c;
      do {
        CaseItem item;
        if (AcceptWord(L"is")) {
          item.kind = CaseItem::kIs;
          // "Case Is > a + 1" is accepted. The operand is read at the concatenation level, so
          // comparison and logical operators in it need parentheses.
          item.op = ComparisonOp();
          item.first = ParseConcat();
        } else {
          item.first = ParseExpr();
        }
        c.items.push_back(std::move(item));
      } while (AcceptOp(L","));
      // A clause is a plain list of expressions: ranges ("Case 1 To 5") are
      // of other dialects, so a "To" here is a word too many, like any other.
      if (Peek().kind == Tok::kColon || Peek().kind == Tok::kNewline) Next();
      else if (Peek().kind != Tok::kEnd) FailHere(kExpectedEndOfStatement);
      c.body = ParseBlock();
      s->cases.push_back(std::move(c));
    }
    ExpectWord(L"end", kExpectedEnd);
    ExpectWord(L"select", kExpectedSelect);
    return s;
  }

  // The order of the list does not matter, because AcceptOp compares whole token texts.
  Op ComparisonOp() {
    static const std::pair<const wchar_t*, Op> kOps[] = {
        {L"=", Op::kEq}, {L"<>", Op::kNe}, {L"<", Op::kLt}, {L">", Op::kGt}, {L"<=", Op::kLe}, {L">=", Op::kGe}};
    for (auto& [text, op] : kOps) {
      if (AcceptOp(text)) return op;
    }
    FailHere(kSyntaxError);
  }

  // A name after Next must be the loop's own variable, compared by lowered name, so "For i ...
  // Next j" fails.
  void ExpectNext(const NameExpr* var) {
    ExpectWord(L"next", kExpectedNext);
    if (Peek().kind == Tok::kIdent && !AtEndOfStatement()) {
      if (!var || Peek().lower != var->ref.lower) FailHere(kInvalidForVariable);
      Next();
    }
  }

  // loop_for_ counts the enclosing For loops so that Exit For can be checked.
  StmtPtr ParseFor() {
    const Token& t = Next();
    ++loop_for_;
    if (AcceptWord(L"each")) {
      auto s = At<ForEachStmt>(t);
      const Token& at = Peek();
      s->var = NewName(at, Identifier());
      ExpectWord(L"in", kExpectedIn);
      s->collection = ParseExpr();
      EndOfBlockHeader();
      s->body = ParseBlock();
      ExpectNext(s->var.get());
      --loop_for_;
      return s;
    }
    auto s = At<ForStmt>(t);
    const Token& at = Peek();
    // A reserved word or a non-name here reports kInvalidForVariable rather than a missing
    // identifier.
    if (at.kind != Tok::kIdent || IsReserved(at.lower)) FailHere(kInvalidForVariable);
    s->var = NewName(at, Identifier());
    ExpectOp(L"=", kExpectedEquals);
    s->from = ParseExpr();
    ExpectWord(L"to", kExpectedTo);
    s->to = ParseExpr();
    // Without Step, step stays null.
    if (AcceptWord(L"step")) s->step = ParseExpr();
    EndOfBlockHeader();
    s->body = ParseBlock();
    ExpectNext(s->var.get());
    --loop_for_;
    return s;
  }

  // The condition may come after Do or after Loop, but not both. A condition after Loop makes the
  // loop test at the bottom, and the word Until sets the until flag.
  StmtPtr ParseDo() {
    const Token& t = Next();
    auto s = At<DoStmt>(t);
    if (IsWord(L"while") || IsWord(L"until")) {
      s->until = Next().lower == L"until";
      s->condition = ParseExpr();
    }
    EndOfBlockHeader();
    // Counted only around the body, so Exit Do is accepted only inside a Do body. While...Wend is
    // also a DoStmt, but it is not counted.
    ++loop_do_;
    s->body = ParseBlock();
    --loop_do_;
    ExpectWord(L"loop", kExpectedLoop);
    if (IsWord(L"while") || IsWord(L"until")) {
      if (s->condition) FailHere(kExpectedEndOfStatement);
      s->until = Next().lower == L"until";
      s->condition = ParseExpr();
      s->test_first = false;
    }
    return s;
  }

  StmtPtr ParseWhile() {
    const Token& t = Next();
    auto s = At<DoStmt>(t);
    s->condition = ParseExpr();
    EndOfBlockHeader();
    s->is_while = true;
    s->body = ParseBlock();
    ExpectWord(L"wend", kExpectedWend);
    return s;
  }

  StmtPtr ParseExit() {
    // Saved so that an invalid Exit reports at the Exit word.
    const size_t start = pos_;
    const Token& t = Next();
    auto s = At<ExitStmt>(t);
    auto invalid = [&]() {
      pos_ = start;
      FailHere(kInvalidExit);
    };
    if (AcceptWord(L"do")) {
      if (!loop_do_) invalid();
      s->flow = Flow::kExitDo;
    } else if (AcceptWord(L"for")) {
      if (!loop_for_) invalid();
      s->flow = Flow::kExitFor;
    } else if (IsProcedureStart(0)) {
      const std::wstring& w = Next().lower;
      // Each procedure kind has its own Exit keyword; a property's keyword is "property" whether
      // it is a Get, Let or Set.
      const wchar_t* own = !proc_ ? L"" : proc_->is_property ? L"property" : proc_->is_function ? L"function" : L"sub";
      // Exit Sub, Function or Property fails at top level and in the running scope procedure. It
      // also fails when the keyword does not match, for example "Exit Sub" in a Function.
      if (!proc_ || proc_ == scope_ || w != own) invalid();
      s->flow = Flow::kExitProc;
    } else {
      invalid();
    }
    return s;
  }

  StmtPtr ParseWith() {
    const Token& t = Next();
    auto s = At<WithStmt>(t);
    s->object = ParseExpr();
    EndOfBlockHeader();
    // with_depth_ only allows leading-dot members inside the body; the object itself is kept in
    // the WithStmt.
    ++with_depth_;
    s->body = ParseBlock();
    --with_depth_;
    ExpectWord(L"end", kExpectedEnd);
    ExpectWord(L"with", kExpectedWith);
    return s;
  }

  // Only "On Error Resume Next" and "On Error GoTo 0" parse. The number's text must be exactly
  // "0".
  StmtPtr ParseOnError() {
    const Token& t = Next();
    auto s = At<OnErrorStmt>(t);
    ExpectWord(L"error", kSyntaxError);
    if (AcceptWord(L"resume")) {
      ExpectWord(L"next", kSyntaxError);
      s->resume_next = true;
    } else {
      ExpectWord(L"goto", kSyntaxError);
      if (Peek().kind != Tok::kNumber || Peek().text != L"0") FailHere(kSyntaxError);
      Next();
    }
    return s;
  }

  // ---- expressions ----
  // Gives e the depth of its deepest part plus one, within the limit.
  template <typename T>
  T Deepen(T e, std::initializer_list<const Expr*> parts) {
    // Null parts are skipped. For example, parts at depths 3 and 7 give this node depth 8.
    int deepest = 0;
    for (const Expr* p : parts) {
      if (p) deepest = std::max(deepest, p->depth);
    }
    e->depth = deepest + 1;
    if (e->depth > kMaxDepth) FailHere(kOutOfStackSpace);
    return e;
  }
  void SetDepth(Expr* e, int below) {
    e->depth = below + 1;
    if (e->depth > kMaxDepth) FailHere(kOutOfStackSpace);
  }
  // An empty list gives 0.
  int ArgsDepth(const ExprList& args) {
    int deepest = 0;
    for (const auto& a : args) deepest = std::max(deepest, a->depth);
    return deepest;
  }

  ExprPtr Binary(Op op, ExprPtr l, ExprPtr r, const Token& at) {
    auto b = At<BinaryExpr>(at);
    // The depth is taken before the operands are moved into the node.
    b = Deepen(std::move(b), {l.get(), r.get()});
    b->op = op;
    // Set when either operand is written as a literal.
    b->literal_hint = dynamic_cast<LiteralExpr*>(l.get()) || dynamic_cast<LiteralExpr*>(r.get());
    b->left = std::move(l);
    b->right = std::move(r);
    return b;
  }

  // Bounds the parser's own recursion (and so the depth of nested
  // statements and parentheses).
  class Nesting {
   public:
    // The count goes up before the check. A failure throws out of the whole parse, which abandons
    // the parser.
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxDepth) p_.FailHere(kOutOfStackSpace);
    }
    ~Nesting() { --p_.nesting_; }

   private:
    Parser& p_;
  };

  ExprPtr ParseExpr() {
    Nesting guard(*this);
    return ParseImp();
  }

  // The binary operators by precedence, loosest first. Within a level they
  // associate to the left.
  using OpLevel = std::vector<std::pair<const wchar_t*, Op>>;

  // Word operators such as Mod or Is are matched on lowered text, and symbols on exact text.
  bool IsOperator(const wchar_t* text) const {
    const Token& t = Peek();
    return (t.kind == Tok::kIdent && t.lower == text) || (t.kind == Tok::kOp && t.text == text);
  }

  // One level of left-associative operators over the next level's operands.
  template <typename Operand>
  ExprPtr LeftAssociative(const OpLevel& ops, Operand operand) {
    // Each right operand is read by the next, tighter level. For example, "a - b + c" gives (a -
    // b) + c.
    ExprPtr e = operand();
    for (;;) {
      const auto hit = std::find_if(ops.begin(), ops.end(), [&](const auto& o) { return IsOperator(o.first); });
      if (hit == ops.end()) return e;
      const Token& t = Next();
      e = Binary(hit->second, std::move(e), operand(), t);
    }
  }

  // Imp, Eqv, Xor, Or, And; then Not and the comparisons.
  ExprPtr ParseLogical(size_t level) {
    // Imp binds loosest and And tightest, so "a Or b And c" gives a Or (b And c).
    static const std::vector<OpLevel> kLevels = {
        {{L"imp", Op::kImp}}, {{L"eqv", Op::kEqv}}, {{L"xor", Op::kXor}}, {{L"or", Op::kOr}}, {{L"and", Op::kAnd}}};
    if (level == kLevels.size()) return ParseNot();
    return LeftAssociative(kLevels[level], [&] { return ParseLogical(level + 1); });
  }

  // &, + and -, Mod, \, * and /; then the unary operators and ^.
  ExprPtr ParseArithmetic(size_t level) {
    static const std::vector<OpLevel> kLevels = {{{L"&", Op::kConcat}},
                                                 {{L"+", Op::kAdd}, {L"-", Op::kSub}},
                                                 {{L"mod", Op::kMod}},
                                                 {{L"\\", Op::kIntDiv}},
                                                 {{L"*", Op::kMul}, {L"/", Op::kDiv}}};
    if (level == kLevels.size()) return ParseUnary();
    return LeftAssociative(kLevels[level], [&] { return ParseArithmetic(level + 1); });
  }

  ExprPtr ParseImp() { return ParseLogical(0); }
  ExprPtr ParseConcat() { return ParseArithmetic(0); }

  // Not binds looser than comparisons, so "Not a = b" gives Not (a = b).
  ExprPtr ParseNot() {
    Nesting guard(*this);
    if (IsWord(L"not")) {
      const Token& t = Next();
      auto u = At<UnaryExpr>(t);
      u->op = Op::kNot;
      u->operand = ParseNot();
      SetDepth(u.get(), u->operand->depth);
      return u;
    }
    return ParseCompare();
  }
  // Comparisons associate to the left: "a = b = c" gives (a = b) = c.
  ExprPtr ParseCompare() {
    static const OpLevel kComparisons = {{L"=", Op::kEq}, {L"<>", Op::kNe}, {L"<", Op::kLt},
                                         {L">", Op::kGt}, {L"<=", Op::kLe}, {L">=", Op::kGe},
                                         {L"is", Op::kIs}};
    return LeftAssociative(kComparisons, [&] { return ParseConcat(); });
  }

  ExprPtr ParseUnary() {
    Nesting guard(*this);
    if (IsOp(L"-")) {
      const Token& t = Next();
      ExprPtr operand = ParseUnary();
      // Fold -literal so that -32768 is an Integer, as written.
      if (auto lit = dynamic_cast<LiteralExpr*>(operand.get())) {
        Type k = lit->value.type();
        if (k == Type::kInteger || k == Type::kLong) {
          lit->value = Value::Number(-lit->value.ToDouble());
          return operand;
        }
        if (k == Type::kDouble) {
          lit->value = Value::Double(-lit->value.double_value());
          return operand;
        }
      }
      auto u = At<UnaryExpr>(t);
      u->op = Op::kNeg;
      u->operand = std::move(operand);
      SetDepth(u.get(), u->operand->depth);
      return u;
    }
    // A unary plus is dropped.
    if (IsOp(L"+")) { Next(); return ParseUnary(); }
    // Not after an arithmetic operator takes everything ParseNot reads, comparisons included. For
    // example, "1 + Not 2 = 3" gives 1 + (Not (2 = 3)).
    if (IsWord(L"not")) return ParseNot();
    return ParsePow();
  }

  // ^ binds tighter than a leading minus, so "-2 ^ 2" gives -(2 ^ 2). It associates to the left:
  // "2 ^ 3 ^ 2" gives (2 ^ 3) ^ 2.
  ExprPtr ParsePow() {
    ExprPtr e = ParsePrimary();
    while (IsOp(L"^")) {
      const Token& t = Next();
      ExprPtr r;
      // The exponent may carry one minus over a single primary. For example, "2 ^ -3 ^ 2" gives (2
      // ^ -3) ^ 2.
      if (IsOp(L"-")) {
        const Token& m = Next();
        auto u = At<UnaryExpr>(m);
        u->op = Op::kNeg;
        u->operand = ParsePrimary();
        SetDepth(u.get(), u->operand->depth);
        r = std::move(u);
      } else {
        r = ParsePrimary();
      }
      e = Binary(Op::kPow, std::move(e), std::move(r), t);
    }
    return e;
  }

  ExprPtr Literal(const Token& t, Value v) {
    auto l = At<LiteralExpr>(t);
    l->value = std::move(v);
    return l;
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      // Numbers and dates keep the value the lexer gave them.
      case Tok::kNumber: case Tok::kDate:
        Next();
        return Literal(t, t.value);
      case Tok::kString:
        Next();
        return Literal(t, Value::String(t.text));
      case Tok::kOp:
        if (t.text == L"(") {
          Next();
          auto p = At<ParenExpr>(t);
          p->inner = ParseExpr();
          ExpectOp(L")", kExpectedRParen);
          SetDepth(p.get(), p->inner->depth);
          return p;
        }
        if (t.text == L"." && with_depth_ > 0) return ParsePostfix(nullptr);
        // FailHere never returns, so control does not fall into the next case.
        FailHere(kExpectedExpression);
      case Tok::kIdent: {
        const std::wstring& w = t.lower;
        if (w == L"true") { Next(); return Literal(t, Value::Boolean(true)); }
        if (w == L"false") { Next(); return Literal(t, Value::Boolean(false)); }
        if (w == L"empty") { Next(); return Literal(t, Value()); }
        if (w == L"null") { Next(); return Literal(t, Value::Null()); }
        if (w == L"nothing") { Next(); return Literal(t, Value::Nothing()); }
        // The class name after New is not recorded among the references for resolution.
        if (w == L"new") {
          Next();
          auto n = At<NewExpr>(t);
          n->class_name = Identifier();
          return n;
        }
        if (IsReserved(w)) FailHere(kExpectedExpression);
        Next();
        return ParsePostfix(NewName(t, t.text));
      }
      default:
        FailHere(kExpectedExpression);
    }
  }

  // An argument left out ("f(a, , b)") is passed as Empty.
  ExprPtr ParseArg() {
    // The Empty literal takes the position of the next token. For example, "f(a, , b)" has three
    // arguments, "f(,)" has two Empty ones, and "Foo a," ends with an Empty one.
    if (IsOp(L",") || IsOp(L")") || AtEndOfStatement()) return Literal(Peek(), Value());
    return ParseExpr();
  }

  // "()" gives an empty list, which differs from a single Empty argument.
  ExprList ParseArgs() {
    ExprList args;
    if (AcceptOp(L")")) return args;
    do {
      args.push_back(ParseArg());
    } while (AcceptOp(L","));
    ExpectOp(L")", kExpectedRParen);
    return args;
  }

  // name, then any chain of (arguments) and .member.
  ExprPtr ParsePostfix(ExprPtr e) {
    for (;;) {
      // A dot opens a member only at the start (inside a With) or directly after the previous
      // part. So in "Foo .x" the spaced dot ends the chain, and .x becomes Foo's With-relative
      // argument.
      if (IsOp(L".") && (!e || !Peek().space_before)) {
        const Token& t = Next();
        // The member name is not checked against reserved words, so "obj.End" parses.
        if (Peek().kind != Tok::kIdent) FailHere(kExpectedIdentifier);
        auto m = At<MemberExpr>(t);
        m->object = std::move(e);
        m->name = Next().text;
        m->lower = LowerName(m->name);
        SetDepth(m.get(), m->object ? m->object->depth : 0);
        e = std::move(m);
        continue;
      }
      // "(" continues the chain only after something has been read; after a name it makes a call.
      if (IsOp(L"(") && e) {
        Next();
        e = WithArgs(std::move(e), ParseArgs());
        continue;
      }
      return e;
    }
  }

  // ---- resolution ----
  void Commit() {
    // Once any text sets Option Explicit, the program keeps it.
    if (option_explicit_) program_.option_explicit = true;
    const size_t first_new = program_.procs.size();
    for (auto& p : new_procs_) {
      // Procedures get indexes across the whole program. Class methods are kept out of proc_index,
      // so they are reached only through their class.
      p->index = static_cast<int>(program_.procs.size());
      if (!p->owner) program_.proc_index[p->lower] = p->index;
      program_.procs.push_back(std::move(p));
    }
    for (auto& c : new_classes_) program_.classes[c->lower] = std::move(c);
    // A name that an earlier implicit slot already holds keeps that slot and becomes explicit; any
    // other name gets a new slot.
    for (const std::wstring& name : scope_declared_) {
      auto it = scope_->locals.find(name);
      if (it != scope_->locals.end()) {
        scope_->implicit[it->second] = false;
      } else {
        scope_->locals[name] = scope_->num_slots++;
        scope_->implicit.push_back(false);
      }
    }
    for (const std::wstring& g : declared_globals_) {
      auto it = program_.globals.find(g);
      if (it != program_.globals.end()) {
        program_.global_implicit[it->second] = false;
      } else {
        program_.globals[g] = static_cast<int>(program_.global_implicit.size());
        program_.global_implicit.push_back(false);
      }
    }
    // Top-level names first: an undeclared name used at the top level is a
    // (possibly implicit) global that procedures see too.
    for (auto& [ref, proc] : refs_) {
      if (!proc) Resolve(*ref, nullptr);
    }
    for (auto& [ref, proc] : refs_) {
      if (proc) Resolve(*ref, proc);
    }
    // Every reference that resolved to a global, this text's and earlier ones alike, is appended
    // to unbound_globals.
    for (auto& [ref, proc] : refs_) {
      if (ref->kind == NameKind::kGlobal) program_.unbound_globals.push_back(ref);
    }
    for (size_t i = first_new; i < program_.procs.size(); ++i) {
      // Set after resolution, so implicit locals also fall below own_slots; Declare still allows
      // redeclaring them because of their implicit flag.
      program_.procs[i]->own_slots = program_.procs[i]->num_slots;
    }
  }

  // Lookup order: the procedure's locals, then the class's members or Me, then globals,
  // procedures, builtins and constants. So a declared global named like a builtin hides the
  // builtin.
  void Resolve(NameRef& ref, Procedure* proc) {
    if (proc) {
      auto it = proc->locals.find(ref.lower);
      if (it != proc->locals.end()) {
        ref.kind = NameKind::kLocal;
        ref.slot = it->second;
        ref.implicit = proc->implicit[it->second];
        return;
      }
      if (proc->owner && ResolveMember(ref, *proc->owner)) return;
    }
    auto g = program_.globals.find(ref.lower);
    if (g != program_.globals.end()) {
      ref.kind = NameKind::kGlobal;
      ref.slot = g->second;
      ref.implicit = program_.global_implicit[g->second];
      return;
    }
    auto p = program_.proc_index.find(ref.lower);
    if (p != program_.proc_index.end()) {
      ref.kind = NameKind::kProc;
      ref.slot = p->second;
      return;
    }
    int b = FindBuiltin(ref.lower);
    if (b >= 0) {
      ref.kind = NameKind::kBuiltin;
      ref.slot = b;
      return;
    }
    if (FindConstant(ref.lower, &ref.constant)) {
      ref.kind = NameKind::kConstant;
      return;
    }
    // Declared nowhere: a slot of its own, used only when no named item
    // knows the name.
    ref.implicit = true;
    if (proc) {
      int slot = proc->num_slots++;
      proc->locals[ref.lower] = slot;
      proc->implicit.push_back(true);
      ref.kind = NameKind::kLocal;
      ref.slot = slot;
    } else {
      int slot = static_cast<int>(program_.global_implicit.size());
      program_.globals[ref.lower] = slot;
      program_.global_implicit.push_back(true);
      ref.kind = NameKind::kGlobal;
      ref.slot = slot;
    }
  }

  // Inside a class's procedures: Me, the class's variables and procedures.
  static bool ResolveMember(NameRef& ref, const ClassDef& owner) {
    // Inside a class's procedures, a field resolves to its field index and a method to its member
    // index. For example, with Dim a and then Property Get b, a is field 0 and b is method slot 1.
    if (ref.lower == L"me") {
      ref.kind = NameKind::kMe;
      return true;
    }
    auto m = owner.member_index.find(ref.lower);
    if (m == owner.member_index.end()) return false;
    const ClassMember& member = owner.members[static_cast<size_t>(m->second)];
    ref.kind = member.field >= 0 ? NameKind::kField : NameKind::kMethod;
    ref.slot = member.field >= 0 ? member.field : m->second;
    return true;
  }

  // The whole text, tokenized at construction; nodes and errors refer to tokens by position.
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  vbs::Program& program_;
  // The running procedure whose scope the text is parsed in (Execute, Eval),
  // or null for the script's; proc_ is it outside the text's own procedures.
  Procedure* scope_;
  // The procedure the current names attach to; it equals scope_ outside the text's own procedures.
  Procedure* proc_;
  // Names declared in the scope procedure, added to its locals only at Commit.
  std::vector<std::wstring> scope_declared_;
  ClassDef* class_ = nullptr;  // the class being parsed
  // Classes parsed from this text, moved into the program at Commit.
  std::vector<std::unique_ptr<ClassDef>> new_classes_;
  bool option_explicit_ = false;
  // Set while the body of a single-line If is parsed; it changes how statements end.
  bool single_line_if_ = false;
  // How many With blocks enclose the current point; when zero, a leading dot is not accepted.
  int with_depth_ = 0;
  // How many Do bodies enclose the current point, for checking Exit Do.
  int loop_do_ = 0;
  int loop_for_ = 0;
  // Current recursion depth, kept by Nesting guards.
  int nesting_ = 0;
  // Every name reference with its procedure (null at top level), in parse order. Commit resolves
  // these.
  std::vector<std::pair<NameRef*, Procedure*>> refs_;
  // Procedures parsed from this text, added to the program at Commit.
  std::vector<std::unique_ptr<Procedure>> new_procs_;
  // Maps the lowered names of this text's non-class procedures to their positions in new_procs_.
  std::unordered_map<std::wstring, int> new_procs_index_;
  // Top-level names declared in this text, made explicit globals at Commit.
  std::unordered_set<std::wstring> declared_globals_;
};

}  // namespace

// Each text gets a fresh parser. A compile error throws ScriptError before Commit, leaving the
// program as it was.
std::unique_ptr<Unit> ParseProgram(const std::wstring& text, vbs::Program& program, int first_line,
                                   Procedure* scope) {
  Parser p(text, program, first_line, scope);
  return p.RunUnit();
}

// Same as ParseProgram, but the text must hold exactly one expression.
ExprPtr ParseExpression(const std::wstring& text, vbs::Program& program, int first_line, Procedure* scope) {
  Parser p(text, program, first_line, scope);
  return p.RunExpression();
}

}  // namespace vbs
