// SmartHandle: owns one file descriptor and closes it when it ends.
//
// The descriptor -1 stands for Windows' INVALID_HANDLE_VALUE: none. (A null
// handle has no descriptor counterpart; descriptor 0 is a real descriptor.)
#pragma once

#include "common/noncopyable.h"

class SmartHandle : public Noncopyable {
 public:
  static constexpr int kInvalid = -1;

  SmartHandle() = default;
  // Takes ownership of the descriptor.
  explicit SmartHandle(int handle) : handle_(handle) {}
  ~SmartHandle() { Close(); }

  bool IsValid() const { return handle_ >= 0; }
  bool IsInvalid() const { return !IsValid(); }
  // Closes the descriptor when one is held; then holds none.
  void Close();
  // Closes the held descriptor, then takes the new one.
  void Reset(int handle);
  int Handle() const { return handle_; }

 private:
  int handle_ = kInvalid;
};
