// Whose a job's outputs are, and whom their paths trust
// (platform/path_walk.h, platform/output_file.h).
//
// A job's outputs are its owner's: the account of the user name the
// spooler recorded, whose folders on the way are trusted, and for whom the
// folders that the path's "?UN?" components give are made. A job that
// Accumulate joined from the jobs of more than one owner has no one owner:
// while a JointJobScope lasts on the thread, the outputs of the jobs its
// actions run are made and trusted as those of a job with no account,
// whatever user name the joined job carries.
#pragma once

#include <string>

#include "ktjob/ijob.h"
#include "platform/path_walk.h"

// The trust of an output of the job at the configured path (its field
// tokens not expanded yet).
platform::PathTrust OutputTrust(Ijob* job, const std::wstring& configured_path);

// Marks the thread's jobs as joined from several owners while it lasts (when
// joint); scopes nest.
class JointJobScope {
 public:
  explicit JointJobScope(bool joint);
  ~JointJobScope();
  JointJobScope(const JointJobScope&) = delete;
  JointJobScope& operator=(const JointJobScope&) = delete;

 private:
  bool was_;
};
