/*
 * Evaluates a VBScript expression against the job and runs one wrapped action only when the result
 * converts to true; otherwise it logs the skipped condition with the expression escaped. The
 * display name, description and availability come from the wrapped action, with fixed fallbacks
 * when there is none. The wrapped action is read from any child element that names an action type,
 * and it is written after the expression.
 */
#include "common/actions/conditional.h"

#include "common/actions/actionlog.h"
#include "common/actions/factory.h"
#include "common/exception.h"
#include "common/scriptsite.h"
#include "common/stringtools.h"
#include "common/sxp/writer.h"
#include "platform/com/variant.h"

const SXP::Tag Conditional::kClassTag("Conditional");

namespace com = platform::com;

namespace {

const SXP::Tag kExpression("Expression");

constexpr const wchar_t* kFile = L"conditional";
constexpr unsigned kLineNotBoolean = 45;

}  // namespace

void Conditional::Run(Ijob* job, bool isLast) {
  if (!action_) return;
  com::Variant result;
  {
    const com::ComPtr<ScriptSite> site(ScriptSite::Create());
    site->Run(expression_, L"VBScript", job, &result, false);
  }
  com::Variant truth;
  if (win::FAILED(com::VariantChangeType(&truth, &result, 0, com::VT_BOOL))) {
    throw Exception(L"Expression is not a boolean value", kLineNotBoolean, kFile);
  }
  if (truth.boolVal == com::VARIANT_TRUE) {
    action_->Run(job, isLast);
    return;
  }
  // "&" is escaped before "<" so that the "&" of "&lt;" is not escaped again: "a<b & c" becomes
  // "a&lt;b &amp; c".
  std::wstring shown = ReplaceAllCopy(expression_, L"&", L"&amp;");
  ReplaceAll(shown, L"<", L"&lt;");
  ActionLog().Write(L"Condition (" + shown + L") is false, action skipped.");
}

std::wstring Conditional::GetName() const { return action_ ? action_->GetName() : L"Conditional"; }

std::wstring Conditional::GetSummary() const {
  return action_ ? action_->GetSummary() + L"\n   If " + expression_ : L"";
}

std::wstring Conditional::GetDescription() const { return action_ ? action_->GetDescription() : L""; }

bool Conditional::IsAvailable() const { return action_ ? action_->IsAvailable() : false; }

void Conditional::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kExpression, expression_);
  if (action_) writer.WriteObject(*action_, attributes);
  writer.EndObject(kClassTag);
}

void Conditional::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ActionPtr action = CreateAction(element);
  if (!action) return;
  action_ = action;
  parser.ReadObject(action_.get());
}

void Conditional::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kExpression)) element.Retrieve(expression_);
}
