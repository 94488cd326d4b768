// The in-process servers shipped next to kt3service that every job may need:
// the job object ("ktjob.job", libktjob.so) and the script engine
// ("VBScript", libktvbscript.so). Activation finds a server only through the
// registry store of the current root, so the service makes sure both are
// registered there before it takes a job.
#pragma once

// "/Install": registers both servers afresh, each when its module is present.
// A failure to register the job object raises Exception with the HRESULT,
// line 110, source file "service". A missing script engine module
// leaves scripts failing with "Failed to create script engine" and is no
// reason to refuse the installation.
void RegisterShippedServers();

// Service start: registers each server whose ProgID is not registered yet
// and whose module is present. A server registered by someone else is left
// alone. Failures are logged, not raised: the jobs that need the server will
// log their own errors.
void EnsureShippedServersRegistered();
