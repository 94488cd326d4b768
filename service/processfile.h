// Job processing: one queue file becomes one run of the configured actions.
//
// The service thread calls ProcessFile for every queue file the watch-folder
// scan finds. It reads the job's fields, waits until the spool file is free,
// gives the job its serial number, fills a job object, loads the
// configuration afresh and runs the Before list, the port's list and the
// After list on it. Afterwards the spool file and the queue file are deleted;
// deleting the queue file releases the listener that waits for it. Once the
// spool file is gone (deleted, or moved away by the job's last action), its
// charge to the job's account goes too (common/helddata.h).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/file.h"

// Processes one queue file; every failure is caught and logged. A job is
// never retried, with two exceptions: when the configuration cannot be
// loaded both files stay, so that the job runs once the service has a good
// configuration again; and a job whose actions a stop cut short stays to run
// again from its start at the next start, once (heldjobs.h).
void ProcessFile(std::wstring queue_file);

using JobFileSleeper = std::function<void(std::chrono::milliseconds)>;

// Opens a job file for reading and writing without sharing. While another
// holder has it open it tries again every 100 ms, 299 times in all; then
// "Timeout waiting to open job file: " + path. Other errors throw at once.
platform::FileHandle OpenJobFile(const std::wstring& path, const JobFileSleeper& sleep = nullptr);
