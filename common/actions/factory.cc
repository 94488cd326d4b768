/*
 * Builds an action from its configuration element by scanning kActionTypes in order and calling
 * the factory of the first entry whose tag the element matches. The action comes back
 * default-constructed and is left to read its own element. An element matching no entry yields
 * nullptr.
 */
#include "common/actions/factory.h"

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/distiller.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/reprint.h"
#include "common/actions/runas.h"
#include "common/actions/runprogram.h"
#include "common/actions/script.h"
#include "common/actions/sendmail.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"

namespace {

// Holds a reference to each class's static kClassTag, which stays valid for the program's whole
// life, beside a plain function pointer that makes a fresh action of that class.
struct ActionType {
  const SXP::Tag& tag;
  ActionPtr (*create)();
};

// One instantiation per action type, so each table line needs only the class name.
template <typename Action>
ActionPtr Create() {
  return std::make_shared<Action>();
}

// Tested in this order: Script, WriteFileOut, ActionList, RePrint,
// RunProgram, SendMail, Distill, LoadBalancing, Conditional, ThrowException,
// Accumulate, RunAs, Failover. One line per action type.
const ActionType kActionTypes[] = {
    {Script::kClassTag, &Create<Script>},
    {WriteFileOut::kClassTag, &Create<WriteFileOut>},
    {ActionList::kClassTag, &Create<ActionList>},
    {RePrint::kClassTag, &Create<RePrint>},
    {RunProgram::kClassTag, &Create<RunProgram>},
    {SendMail::kClassTag, &Create<SendMail>},
    {Distiller::kClassTag, &Create<Distiller>},
    {LoadBalancing::kClassTag, &Create<LoadBalancing>},
    {Conditional::kClassTag, &Create<Conditional>},
    {ThrowException::kClassTag, &Create<ThrowException>},
    {Accumulate::kClassTag, &Create<Accumulate>},
    {RunAs::kClassTag, &Create<RunAs>},
    {FailOver::kClassTag, &Create<FailOver>},
};

}  // namespace

ActionPtr CreateAction(const SXP::IElement& element) {
  for (const ActionType& type : kActionTypes) {
    // The scan stops at the first match, so the table's order decides.
    if (element.IsA(type.tag)) return type.create();
  }
  // Unknown element names give an empty pointer rather than an error.
  return nullptr;
}
