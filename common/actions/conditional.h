// Conditional ("Conditional"): wraps one other action and runs it only when
// a VBScript expression, evaluated against the job, is true. It has no
// display identity of its own: its name, description and availability are
// the wrapped action's, its summary the wrapped action's followed by the
// condition.
//
// Element "Conditional": "Expression" (text), then the wrapped action's own
// element directly inside it (not inside "Actions").
#pragma once

#include <string>

#include "common/actions/actionobject.h"

class Conditional final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  // Nothing without a wrapped action. Otherwise evaluates Expression (always
  // as VBScript) and converts the result as automation converts to a
  // boolean: true runs the wrapped action with this isLast; false logs
  // "Condition (<expression>) is false, action skipped." with "&" and "<"
  // escaped as "&amp;" and "&lt;"; a result that is no boolean (a text that
  // is no boolean word or number, Null, an object) throws "Expression is
  // not a boolean value". The wrapped action's failures are not caught.
  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override;
  // The wrapped action's summary + "\n   If " + Expression.
  std::wstring GetSummary() const override;
  std::wstring GetDescription() const override;
  bool IsAvailable() const override;

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  // An element that names an action type becomes the wrapped action; any
  // other (Expression among them) leaves it as it is, so the order of the
  // two in a file does not matter.
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Expression() const { return expression_; }
  void SetExpression(const std::wstring& expression) { expression_ = expression; }
  const ActionPtr& Action() const { return action_; }
  void SetAction(ActionPtr action) { action_ = std::move(action); }

 private:
  std::wstring expression_;
  ActionPtr action_;
};
