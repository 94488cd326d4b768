/*
 * Engine forwards setup calls to its Interpreter and owns every parsed unit and expression.
 * Statement texts wait in pending_ until Start runs them in order. After Start, AddCode runs each
 * text as soon as it is parsed. Expressions are evaluated at once and kept for the life of the
 * engine.
 */
#include "platform/vbscript/engine.h"

#include "platform/vbscript/parser.h"

namespace vbs {

Engine::Engine() = default;
Engine::~Engine() = default;

void Engine::SetItemResolver(ItemResolver resolver) { in_.SetItemResolver(std::move(resolver)); }
void Engine::SetObjectFactory(ObjectFactory factory) { in_.SetObjectFactory(std::move(factory)); }
void Engine::AddNamedItem(const std::wstring& name, bool global_members) {
  in_.AddNamedItem(name, global_members);
}

void Engine::AddCode(const std::wstring& text, int first_line) {
  std::unique_ptr<Unit> unit = ParseProgram(text, in_.program(), first_line);
  if (!started_) {
    pending_.push_back(std::move(unit));
    return;
  }
  // Procedures and trees stay alive for as long as the engine: a later text
  // may call what this one declared.
  done_.push_back(std::move(unit));
  in_.Run(*done_.back());
}

Value Engine::Evaluate(const std::wstring& text, int first_line) {
  // expressions_ grows with every Evaluate call, because each tree is kept for the engine's
  // lifetime.
  expressions_.push_back(ParseExpression(text, in_.program(), first_line));
  return in_.Evaluate(*expressions_.back());
}

void Engine::Start() {
  started_ = true;
  while (!pending_.empty()) {
    // A unit moves into done_ before it runs, so it stays alive even if Run throws. If that
    // happens the loop stops, and later units remain in pending_.
    done_.push_back(std::move(pending_.front()));
    pending_.erase(pending_.begin());
    in_.Run(*done_.back());
  }
}

void Engine::CheckSyntax(const std::wstring& text, bool expression, int first_line) {
  // A throwaway Program keeps declarations from the checked text out of the engine.
  Program scratch;
  if (expression) ParseExpression(text, scratch, first_line);
  else ParseProgram(text, scratch, first_line);
}

}  // namespace vbs
