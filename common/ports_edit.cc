// The configuration model's operations that only the manager uses. They sit
// in a library of their own so that the service's build does not carry them.
#include <algorithm>

#include "common/exception.h"
#include "common/port.h"
#include "common/ports.h"

namespace {

constexpr const wchar_t* kFile = L"ports";
constexpr unsigned kLineFind = 103;
constexpr unsigned kLineRemove = 148;

Ports::List::const_iterator FindPipe(const Ports::List& ports, const std::wstring& pipe_name) {
  return std::find_if(ports.begin(), ports.end(),
                      [&](const std::shared_ptr<Port>& port) { return port->PipeName() == pipe_name; });
}

}  // namespace

void Port::SetName(const std::wstring& name) { actions_.SetName(name); }

std::shared_ptr<Port> Ports::FindByPipeName(const std::wstring& pipe_name) const {
  auto found = FindPipe(ports_, pipe_name);
  if (found == ports_.end()) throw Exception(L"Port not found", kLineFind, kFile);
  return *found;
}

void Ports::Remove(const std::wstring& pipe_name) {
  auto found = FindPipe(ports_, pipe_name);
  if (found == ports_.end()) throw Exception(L"Port not found", kLineRemove, kFile);
  ports_.erase(found);
}

void Ports::AddOrReplace(std::shared_ptr<Port> port) {
  for (auto& existing : ports_) {
    if (existing->actions().Label() == port->actions().Label()) {
      existing = std::move(port);
      return;
    }
  }
  ports_.push_back(std::move(port));
}
