// Whose a job's outputs are (platform/output_actor.h).
//
// A job's outputs are its account's: the account the spooler recorded for
// the job (JobAccount), which reprints, Failover and Load Balancing hand on
// with the job, never the user name it shows. That account's folders on the
// way are trusted, the steps of its outputs where an ordinary account may
// change a folder are taken as it, and the folders the path's "?UN?"
// components give are made by it. A job that is no one account's (empty
// account: Accumulate's joined job of several owners) is written by root.
#pragma once

#include <string>

#include "ktjob/ijob.h"
#include "platform/output_actor.h"

// The trust of an output of the job at the configured path (its field
// tokens not expanded yet).
platform::PathTrust OutputTrust(Ijob* job, const std::wstring& configured_path);

// Looks the account of a job up once, with its groups, for every output
// made on the thread while it lasts (one job's processing): an account is
// looked up again only for a job of another account. A scope inside
// another shares the outer one's.
class JobOwnerLookup {
 public:
  JobOwnerLookup();
  ~JobOwnerLookup();
  JobOwnerLookup(const JobOwnerLookup&) = delete;
  JobOwnerLookup& operator=(const JobOwnerLookup&) = delete;

 private:
  bool outermost_;
};
