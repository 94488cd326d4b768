#include "common/actions/factory.h"

#include "common/actions/actionlist.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"

namespace {

struct ActionType {
  const SXP::Tag& tag;
  ActionPtr (*create)();
};

template <typename Action>
ActionPtr Create() {
  return std::make_shared<Action>();
}

// Tested in this order: Script, WriteFileOut, ActionList, RePrint,
// RunProgram, SendMail, Distill, LoadBalancing, Conditional, ThrowException,
// Accumulate, RunAs, Failover. One line per action type.
const ActionType kActionTypes[] = {
    {WriteFileOut::kClassTag, &Create<WriteFileOut>},
    {ActionList::kClassTag, &Create<ActionList>},
    {LoadBalancing::kClassTag, &Create<LoadBalancing>},
    {ThrowException::kClassTag, &Create<ThrowException>},
    {FailOver::kClassTag, &Create<FailOver>},
};

}  // namespace

ActionPtr CreateAction(const SXP::IElement& element) {
  for (const ActionType& type : kActionTypes) {
    if (element.IsA(type.tag)) return type.create();
  }
  return nullptr;
}
