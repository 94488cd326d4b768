// FailOver ("Failover"): tries its children in order until one succeeds.
//
// Element "Failover": "Label", then "Actions". A child that is not available
// is passed over; before each try the job's Exception is cleared, and the
// child succeeded when it returned with Exception still false. A child that
// threw is logged ("Failover action: " + its message, quiet or not) and the
// next is tried. When none succeeded the action fails with "All actions
// unavailable or failed in Failover action.". No child is told it is the
// job's last action, so none consumes the spool file.
#pragma once

#include <string>

#include "common/actions/actionobject.h"
#include "common/actions/actions.h"

class FailOver final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Failover"; }
  std::wstring GetSummary() const override { return label_; }
  std::wstring GetDescription() const override {
    return L"Try each printer in turn until one succeeds";
  }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& Label() const { return label_; }
  void SetLabel(const std::wstring& label) { label_ = label; }
  Actions& children() { return children_; }
  const Actions& children() const { return children_; }

 private:
  Actions children_;
  std::wstring label_;
};
