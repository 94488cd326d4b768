// The listener set: one NamedPipeListener per job pipe port the spooler
// lists. It follows the spooler's port list, not the configuration file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/namedpipelistener.h"

class Pipes {
 public:
  Pipes() = default;
  // Stops every listener and waits for its threads.
  ~Pipes();
  Pipes(const Pipes&) = delete;
  Pipes& operator=(const Pipes&) = delete;

  // The spooler's ports whose names begin with the pipe port prefix, in the
  // spooler's order.
  static std::vector<std::wstring> EnumPipePorts();

  // Starts a listener for the pipe unless it has one. A listener whose pipe
  // cannot be served is not kept (its error is logged), so the next reload
  // tries again.
  void Add(const std::wstring& name);
  // Stops the pipe's listener and drops it.
  void Remove(const std::wstring& name);
  void AddListeners();
  void RemoveStale();

  std::vector<std::wstring> Names() const;

 private:
  std::map<std::wstring, std::shared_ptr<NamedPipeListener>> listeners_;
};
