#include "common/actions/failover.h"

#include "common/actions/actionlog.h"
#include "common/exception.h"
#include "common/jobaccess.h"
#include "common/jobstop.h"
#include "common/sxp/writer.h"

namespace {
const SXP::Tag kLabel("Label");
}

const SXP::Tag FailOver::kClassTag("Failover");

void FailOver::Run(Ijob* job, bool isLast) {
  for (const ActionPtr& child : children_.children()) {
    // A child cut off by the service's stop did not fail: nothing else runs.
    if (JobStop::Instance().Cut()) return;
    if (!child->IsAvailable()) continue;
    SetJobFlag(job, &Ijob::put_Exception, false);
    try {
      child->Run(job, false);
      // A child that is itself a list records its children's failures in
      // the job instead of throwing.
      if (!JobFlag(job, &Ijob::get_Exception)) return;
    } catch (const Exception& e) {
      ActionLog().Error(L"Failover action: " + e.Message());
    } catch (...) {
      ActionLog().Error(L"Failover action exception ");
    }
  }
  throw Exception(L"All actions unavailable or failed in Failover action.");
}

void FailOver::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kLabel, label_);
  writer.WriteObject(children_, attributes);
  writer.EndObject(kClassTag);
}

void FailOver::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ReadActionsElement(parser, element, children_);
}

void FailOver::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kLabel)) element.Retrieve(label_);
}
