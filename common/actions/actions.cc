/*
 * Writes and reads a grouping action's child list, and passes time-out queries and wake-ups on to
 * those children that implement ITimeoutAction.
 */
#include "common/actions/actions.h"

#include "common/actions/factory.h"
#include "common/sxp/writer.h"

const SXP::Tag Actions::kClassTag("Actions");

void Actions::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  for (const ActionPtr& child : children_) writer.WriteObject(*child, attributes);
  writer.EndObject(kClassTag);
}

void Actions::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ActionPtr child = CreateAction(element);
  if (!child) return;
  // The child is added before it reads its settings, so it keeps its place in run order.
  children_.push_back(child);
  parser.ReadObject(child.get());
}

std::uint32_t Actions::GetTimeout() const {
  std::uint32_t result = kNoTimeout;
  for (const ActionPtr& child : children_) {
    if (auto* timed = dynamic_cast<ITimeoutAction*>(child.get())) {
      // Example: children asking for 5000 ms, kNoTimeout and 2000 ms give 2000.
      result = EarlierTimeout(result, timed->GetTimeout());
    }
  }
  return result;
}

void Actions::OnTimeout() {
  for (const ActionPtr& child : children_) {
    if (auto* timed = dynamic_cast<ITimeoutAction*>(child.get())) timed->OnTimeout();
  }
}

bool ReadActionsElement(SXP::IParser& parser, SXP::IElement& element, Actions& children) {
  if (!element.IsA(Actions::kClassTag)) return false;
  children.Clear();
  parser.ReadObject(&children);
  return true;
}
