// Actions: the ordered child actions that every grouping action embeds
// (action groups, Run As, Accumulate, Failover, Load Balancing).
//
// Element "Actions" holds one element per child, in run order. While it is
// read, each child element is built by CreateAction and reads itself; an
// element that names no action type is skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "common/actions/actionobject.h"
#include "common/sxp/persist.h"
#include "common/sxp/tag.h"

class Actions final : public SXP::IPersistObj {
 public:
  using Children = std::vector<ActionPtr>;

  static const SXP::Tag kClassTag;

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override {}

  void Clear() { children_.clear(); }
  void Add(ActionPtr action) { children_.push_back(std::move(action)); }

  Children& children() { return children_; }
  const Children& children() const { return children_; }
  std::size_t size() const { return children_.size(); }
  bool empty() const { return children_.empty(); }

  // The smallest time-out of the children that are time-out actions,
  // ignoring kNoTimeout; kNoTimeout when there is none. Asked afresh on
  // every call.
  std::uint32_t GetTimeout() const;
  // OnTimeout of every time-out child in order. Nothing is caught: an
  // exception stops the fan-out and goes to the caller.
  void OnTimeout();

 private:
  Children children_;
};

// The handover of a grouping action's "Actions" element: clears the children
// (so a second "Actions" element replaces the first) and makes them current.
// Call from BeginElement; false when the element is not "Actions".
bool ReadActionsElement(SXP::IParser& parser, SXP::IElement& element, Actions& children);
