// Why an output's path was refused.
//
// A write that a path walk or an output refuses fails with
// ERROR_ACCESS_DENIED, as the system's error lines say. What was refused,
// whose it is and why is noted here, on the calling thread, for the caller
// to add to its own lines: the platform's calls answer with a number, and
// an administrator reading "Access is denied." could not tell which folder
// or file of the path stopped the write, nor what to change.
//
// Every output call begins with a path walk, which forgets the note of an
// earlier call, so a note taken after a failure is that failure's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

struct Refusal {
  std::string path;    // the component refused, as the path names it
  uid_t owner;         // its owner
  std::string reason;  // "has more than one link", ...
};

// Notes the refusal, in place of any earlier one of the thread, and fails
// with ERROR_ACCESS_DENIED: false.
bool RefusePath(std::string path, uid_t owner, std::string reason);
// Forgets the thread's note.
void ForgetRefusal();
// The thread's note, taken: nullopt when there is none.
std::optional<Refusal> TakeRefusal();

// "<path>, owned by <account name or user id N>: it <reason>".
std::string RefusalText(const Refusal& refusal);

}  // namespace platform
