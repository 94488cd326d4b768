// LoadBalancing ("Load Balancing"): each job runs exactly one child, the
// next available one in turn. The turn is stored under the action's UID
// (roundrobin.h), so it survives reloads and restarts.
//
// Element "LoadBalancing": "UID", then "Actions". Unlike an action group in
// load-balancing mode, this action passes over unavailable children, wraps a
// stored index with the modulo, and fails on an empty list ("No printers in
// Load Balance action"). The chosen child is told the action's own isLast;
// its failure goes to the enclosing list and is not retried.
//
// Loading the configuration turns every nested action group with
// EnableLoadBalancing into one of these (Settings::ConvertLoadBalancingLists).
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionobject.h"
#include "common/actions/actions.h"

class LoadBalancing final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  // A new UID, no children.
  LoadBalancing();

  void Run(Ijob* job, bool isLast) override;

  // Chooses the child for this job and stores the turn: from the stored
  // index, the next child (modulo the count) that is available; when none is,
  // the one after the stored index after one more step than there are
  // children. Registry failures and an empty list raise.
  std::uint32_t NextIndex();

  std::wstring GetName() const override { return L"Load Balancing"; }
  // The children's summaries joined with ", ".
  std::wstring GetSummary() const override;
  std::wstring GetDescription() const override { return L"Spread the load across multiple devices"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Uid() const { return uid_; }
  void SetUid(const std::wstring& uid) { uid_ = uid; }
  Actions& children() { return children_; }
  const Actions& children() const { return children_; }

 private:
  Actions children_;
  std::wstring uid_;
};
