/*
 * Runs exactly one child per job. NextIndex reads the last turn, stored under uid_ through
 * RoundRobinValue, advances to the next available child, writes the turn back, and Run hands the
 * job to that child with its own isLast.
 */
#include "common/actions/loadbalancing.h"

#include "common/actions/roundrobin.h"
#include "common/actions/uid.h"
#include "common/exception.h"
#include "common/sxp/writer.h"

namespace {
const SXP::Tag kUid("UID");
constexpr const wchar_t* kSourceFile = L"loadbalancing";
constexpr RoundRobinValue::Lines kRoundRobinLines{126, 131, 138, 159};
constexpr unsigned kEmptyLine = 146;
}  // namespace

const SXP::Tag LoadBalancing::kClassTag("LoadBalancing");

// A fresh action gets its own UID and so its own turn. EndElement replaces it with the configured
// "UID" when one is read.
LoadBalancing::LoadBalancing() : uid_(NewUid()) {}

void LoadBalancing::Run(Ijob* job, bool isLast) {
  const std::uint32_t index = NextIndex();
  if (index < children_.size()) children_.children()[index]->Run(job, isLast);
}

std::uint32_t LoadBalancing::NextIndex() {
  const RoundRobinValue turn(uid_, kSourceFile, kRoundRobinLines);
  std::uint32_t index = turn.Read();
  const std::uint32_t count = static_cast<std::uint32_t>(children_.size());
  // Raised before the modulo below, so a count of zero never divides.
  if (count == 0) throw Exception(L"No printers in Load Balance action", kEmptyLine, kSourceFile);
  std::uint32_t tried = 0;
  // With 3 children, a stored turn of 1 and none available, the loop tries 2, 0, 1 and then 2
  // again. At that point tried reaches 4, which is more than 3, so it stops at 2.
  for (;;) {
    index = (index + 1) % count;
    if (children_.children()[index]->IsAvailable()) break;
    if (++tried > count) break;
  }
  // The turn is stored even when no child was available, so the next job starts after it.
  turn.Write(index);
  return index;
}

std::wstring LoadBalancing::GetSummary() const {
  std::wstring summary;
  for (const ActionPtr& child : children_.children()) {
    if (!summary.empty()) summary += L", ";
    summary += child->GetSummary();
  }
  return summary;
}

void LoadBalancing::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kUid, uid_);
  writer.WriteObject(children_, attributes);
  writer.EndObject(kClassTag);
}

void LoadBalancing::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ReadActionsElement(parser, element, children_);
}

void LoadBalancing::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kUid)) element.Retrieve(uid_);
}
