// ThrowException ("Exception"): a test action that always fails, quietly:
// the failure is recorded in the job but no error line is logged.
//
// Element "ThrowException" with no children.
#pragma once

#include <string>

#include "common/actions/actionobject.h"

class ThrowException final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  // Logs "Throwing debug exception." and throws QuietException.
  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Exception"; }
  std::wstring GetSummary() const override { return L"Throw Exception"; }
  std::wstring GetDescription() const override {
    return L"For debugging purposes force an exception";
  }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override {}
};
