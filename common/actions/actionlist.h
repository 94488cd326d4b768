// ActionList ("Action Group"): an ordered group of actions run one after the
// other on a job. Every virtual printer's Port has one, the global Before and
// After lists are two more, and a list nested in a list is an action group.
//
// Element "ActionList": "Label", "EnableLoadBalancing", "UID", then
// "Actions" with the children.
//
// Running: the list clears the job's AbortJob, SkipNextAction and Exception,
// then runs its children in order (RunChildren), or, with
// EnableLoadBalancing, one child per job in turn (NextIndex).
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionobject.h"
#include "common/actions/actions.h"

class ActionList final : public IActionObject, public ITimeoutAction {
 public:
  static const SXP::Tag kClassTag;

  // Label "New Port", EnableLoadBalancing false, a new UID, no children.
  ActionList();

  void Run(Ijob* job, bool isLast) override;

  // Runs the children in order. Before each child: when the job's
  // SkipNextAction is set, it is cleared and the child skipped. A child's
  // Exception is recorded in the job (Exception true, ExceptionDescription,
  // ExceptionCode) and logged as an error unless it is quiet; anything else
  // thrown is recorded and logged as "Unknown exception in ActionList::Run".
  // A failing child never stops the list; after each child a set AbortJob
  // returns at once. Only the last child is told isLast, and only when the
  // list is. Run As and Accumulate run their children through this too.
  static void RunChildren(Actions& children, Ijob* job, bool isLast);

  // Advances the stored turn and returns it: the stored index + 1, wrapping
  // to 0 at the number of children. Registry failures raise.
  std::uint32_t NextIndex();

  bool IsEmpty() const { return children_.empty(); }

  std::uint32_t GetTimeout() override { return children_.GetTimeout(); }
  void OnTimeout() override { children_.OnTimeout(); }

  std::wstring GetName() const override { return L"Action Group"; }
  std::wstring GetSummary() const override { return label_; }
  std::wstring GetDescription() const override { return L"Create a group of actions"; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  // The list's name; for a port's list the virtual printer's name.
  const std::wstring& Label() const { return label_; }
  void SetName(const std::wstring& name) { label_ = name; }
  const std::wstring& Uid() const { return uid_; }
  void SetUid(const std::wstring& uid) { uid_ = uid; }
  bool EnableLoadBalancing() const { return enable_load_balancing_; }
  void SetEnableLoadBalancing(bool enable) { enable_load_balancing_ = enable; }

  Actions& children() { return children_; }
  const Actions& children() const { return children_; }

 private:
  Actions children_;
  std::wstring uid_;
  std::wstring label_;
  bool enable_load_balancing_ = false;
};
