// Instances of the script's own classes (Class ... End Class).
//
// What a script holds is a handle; the instance's variables live in a
// ClassState that its handles share. When the last handle goes,
// Class_Terminate runs on a fresh handle, so Me stays a sound reference even
// if the procedure stores it somewhere (the instance then lives on; it is
// terminated once). Instances are plain script objects: they cross into COM
// as IDispatch like any other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vbscript/ast.h"
#include "platform/vbscript/value.h"

namespace vbs {

class Interpreter;

struct ClassState {
  const ClassDef* def = nullptr;  // valid while the engine lives
  std::wstring name;              // TypeName, kept for after the engine
  std::weak_ptr<Interpreter*> engine;
  std::vector<Value> fields;      // never resized: ByRef parameters point here
  bool initialized = false;       // Class_Initialize completed
  bool terminated = false;

  ClassState() = default;
  ClassState(const ClassState&) = delete;
  ClassState& operator=(const ClassState&) = delete;
  // Releases the variables without recursing into the instances they hold:
  // a linked list of a million instances must not exhaust the stack.
  ~ClassState();
};

class ClassInstance final : public Object, public std::enable_shared_from_this<ClassInstance> {
 public:
  explicit ClassInstance(std::shared_ptr<ClassState> state) : state_(std::move(state)) {}
  // Runs Class_Terminate (errors in it are dropped: nothing could take them).
  ~ClassInstance() override;

  std::wstring TypeName() const override { return state_->name; }
  // Public members only, numbered from 1; 0 is the Public Default member.
  int GetId(const std::wstring& name) override;
  Value Invoke(int id, InvokeKind kind, std::vector<Value>& args) override;
  const void* Identity() const override { return state_.get(); }

  ClassState& state() { return *state_; }

 private:
  std::shared_ptr<ClassState> state_;
};

}  // namespace vbs
