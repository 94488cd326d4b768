/*
 * Gives script class instances their object behaviour. The destructor runs Class_Terminate only if
 * Class_Initialize finished and the engine is still alive, and it does so through a new handle
 * over the same shared state. Names map only to public members, and every call goes back to the
 * interpreter.
 */
#include "platform/vbscript/classes.h"

#include "platform/vbscript/errors.h"
#include "platform/vbscript/interpreter.h"

namespace vbs {

ClassState::~ClassState() { ReleaseValues(std::move(fields)); }

ClassInstance::~ClassInstance() {
  ClassState& s = *state_;
  // The flag is set before calling out, so a handle made inside Class_Terminate that dies in turn
  // does not terminate the instance a second time.
  if (!s.initialized || s.terminated) return;
  s.terminated = true;
  std::shared_ptr<Interpreter*> engine = s.engine.lock();
  if (!engine || !s.def->terminate) return;
  try {
    (*engine)->Terminate(std::make_shared<ClassInstance>(state_));
  } catch (...) {
    // A destructor cannot report; the script has gone on already.
  }
}

int ClassInstance::GetId(const std::wstring& name) {
  // Once the engine is gone the class definition may no longer be valid, so no name resolves.
  if (state_->engine.expired()) return kUnknownMember;
  const ClassDef& def = *state_->def;
  auto it = def.member_index.find(LowerName(name));
  if (it == def.member_index.end() || !def.members[static_cast<size_t>(it->second)].is_public) {
    return kUnknownMember;
  }
  return it->second + 1;
}

Value ClassInstance::Invoke(int id, InvokeKind kind, std::vector<Value>& args) {
  std::shared_ptr<Interpreter*> engine = state_->engine.lock();
  if (!engine) Raise(kObjectNotSet);
  // Ids map back by subtracting one; a negative default index is turned into No such member by the
  // range check below.
  const int member = id == kDefaultMember ? state_->def->default_member : id - 1;
  if (member < 0 || member >= static_cast<int>(state_->def->members.size())) Raise(kNoSuchMember);
  return (*engine)->CallMember(shared_from_this(), member, kind, args);
}

}  // namespace vbs
