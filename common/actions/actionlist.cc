/*
 * Runs a group of actions on a job: either every child in order through RunChildren or, with load
 * balancing, one child per job picked by NextIndex from a turn read and written under the list's
 * UID. Run first clears the job's AbortJob, SkipNextAction and Exception flags, so flags left by
 * an earlier list do not carry into this one. The list also writes and reads its Label,
 * EnableLoadBalancing and UID settings and its children.
 */
#include "common/actions/actionlist.h"

#include "common/actions/actionlog.h"
#include "common/actions/roundrobin.h"
#include "common/actions/uid.h"
#include "common/exception.h"
#include "common/jobstop.h"
#include "common/jobaccess.h"
#include "common/sxp/writer.h"

namespace {

const SXP::Tag kLabel("Label");
const SXP::Tag kEnableLoadBalancing("EnableLoadBalancing");
const SXP::Tag kUid("UID");

constexpr const wchar_t* kUnknownException = L"Unknown exception in ActionList::Run";
constexpr RoundRobinValue::Lines kRoundRobinLines{181, 186, 193, 206};

// Marks the job as failed; it is called for each failing child, so a later failure's description
// and code overwrite an earlier one's.
void RecordFailure(Ijob* job, const std::wstring& description, std::uint32_t code) {
  SetJobFlag(job, &Ijob::put_Exception, true);
  SetJobText(job, &Ijob::put_ExceptionDescription, description);
  SetJobLong(job, &Ijob::put_ExceptionCode, static_cast<platform::com::LONG>(code));
}

}  // namespace

const SXP::Tag ActionList::kClassTag("ActionList");

ActionList::ActionList() : uid_(NewUid()), label_(L"New Port") {}

void ActionList::Run(Ijob* job, bool isLast) {
  SetJobFlag(job, &Ijob::put_AbortJob, false);
  SetJobFlag(job, &Ijob::put_SkipNextAction, false);
  SetJobFlag(job, &Ijob::put_Exception, false);
  if (!enable_load_balancing_) {
    RunChildren(children_, job, isLast);
    return;
  }
  // One child per job; its failure is not caught here but by the caller.
  const std::uint32_t index = NextIndex();
  // With no children NextIndex stores and returns 0, which fails this check, so nothing runs.
  if (index < children_.size()) children_.children()[index]->Run(job, isLast);
}

void ActionList::RunChildren(Actions& children, Ijob* job, bool isLast) {
  // Counted once: with three children and isLast true, only the child at index 2 is told isLast.
  const std::size_t count = children.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A job the service's stop cut off runs again from its start later.
    if (JobStop::Instance().Cut()) return;
    if (JobFlag(job, &Ijob::get_SkipNextAction)) {
      SetJobFlag(job, &Ijob::put_SkipNextAction, false);
    } else {
      try {
        children.children()[i]->Run(job, isLast && i + 1 == count);
      } catch (const Exception& e) {
        RecordFailure(job, e.Message(), e.Code());
        if (!e.IsQuiet()) ActionLog().Error(e.Message());
      } catch (...) {
        RecordFailure(job, kUnknownException, 0);
        ActionLog().Error(kUnknownException);
      }
    }
    // Checked after a skipped or failing child too, not only after one that ran.
    if (JobFlag(job, &Ijob::get_AbortJob)) return;
  }
}

std::uint32_t ActionList::NextIndex() {
  const RoundRobinValue turn(uid_, L"actionlist", kRoundRobinLines);
  std::uint32_t next = turn.Read() + 1;
  // Example: with three children and a stored turn of 2, next is 3 and wraps to 0; a stored turn
  // of 5 left after children were removed gives 6 and also wraps to 0.
  if (next >= children_.size()) next = 0;
  turn.Write(next);
  return next;
}

void ActionList::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kLabel, label_);
  writer.WriteBoolValue(kEnableLoadBalancing, enable_load_balancing_);
  writer.WriteValue(kUid, uid_);
  writer.WriteObject(children_, attributes);
  writer.EndObject(kClassTag);
}

void ActionList::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  ReadActionsElement(parser, element, children_);
}

void ActionList::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(kLabel)) {
    element.Retrieve(label_);
  } else if (element.IsA(kEnableLoadBalancing)) {
    enable_load_balancing_ = element.GetText() == "true";
  } else if (element.IsA(kUid)) {
    element.Retrieve(uid_);
  }
}
