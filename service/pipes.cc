/*
 * Keeps listeners_ in step with the spooler's pipe ports. EnumPipePorts filters the spooler's port
 * list by prefix, AddListeners starts a listener for each new port, and RemoveStale stops
 * listeners whose port has gone. Listeners are keyed by name in a std::map, so Names returns them
 * sorted by name rather than in spooler order.
 */
#include "service/pipes.h"

#include <algorithm>

#include "common/exception.h"
#include "common/printers/printers.h"
#include "platform/spooler/spooler.h"

Pipes::~Pipes() {
  // Stop them all first, so that their threads end in parallel.
  for (auto& [name, listener] : listeners_) listener->Stop();
  listeners_.clear();
}

std::vector<std::wstring> Pipes::EnumPipePorts() {
  std::vector<platform::spooler::PortInfo2> ports;
  if (win::DWORD error = platform::spooler::EnumPorts(&ports); error != win::ERROR_SUCCESS) {
    throw Exception(error, 38, L"Pipes");
  }
  const std::wstring prefix = kPipePortPrefix;
  std::vector<std::wstring> names;
  for (const auto& port : ports) {
    // A name shorter than the prefix compares unequal, so it is skipped.
    if (port.port_name.compare(0, prefix.size(), prefix) == 0) names.push_back(port.port_name);
  }
  return names;
}

void Pipes::Add(const std::wstring& name) {
  if (listeners_.count(name) != 0) return;
  auto listener = std::make_shared<NamedPipeListener>(name);
  if (listener->StartThread(true)) listeners_.emplace(name, std::move(listener));
}

void Pipes::Remove(const std::wstring& name) {
  auto it = listeners_.find(name);
  if (it == listeners_.end()) return;
  it->second->Stop();
  listeners_.erase(it);
}

void Pipes::AddListeners() {
  for (const auto& name : EnumPipePorts()) Add(name);
}

void Pipes::RemoveStale() {
  const std::vector<std::wstring> ports = EnumPipePorts();
  // Stale names are collected first because Remove erases from listeners_, which would invalidate
  // the loop's iterator.
  std::vector<std::wstring> stale;
  for (const auto& [name, listener] : listeners_) {
    if (std::find(ports.begin(), ports.end(), name) == ports.end()) stale.push_back(name);
  }
  for (const auto& name : stale) Remove(name);
}

std::vector<std::wstring> Pipes::Names() const {
  std::vector<std::wstring> names;
  for (const auto& [name, listener] : listeners_) names.push_back(name);
  return names;
}
