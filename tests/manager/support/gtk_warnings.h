// GTK's warnings and critical warnings as a test sees them: each one GTK
// writes while a GtkWarnings lives is recorded (and still written to
// standard error), so that a case can say which step wrote it. One lives at
// a time.
#pragma once

#include <string>
#include <vector>

namespace kttest {

class GtkWarnings {
 public:
  GtkWarnings();
  ~GtkWarnings();
  GtkWarnings(const GtkWarnings&) = delete;
  GtkWarnings& operator=(const GtkWarnings&) = delete;

  // The messages written so far, in order.
  const std::vector<std::string>& Messages() const { return messages_; }
  void Clear() { messages_.clear(); }

 private:
  std::vector<std::string> messages_;
};

}  // namespace kttest
