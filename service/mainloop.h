// The service body: the main loop over the service's named events and the
// WatchFolder, on the service thread.
//
// RunService owns the listeners of the job pipes and of the logon check pipe
// (logonlistener.h), keeps the spooler's ktspoold running (spoolerkeeper.h),
// processes every queue file that arrives (one job after
// another), reloads the configuration on the load-config event, re-arms the
// log feed for a new reader on the client-connect event, and fires the
// time-outs of time-driven actions. It
// returns when the stop event is set; a configuration that cannot be loaded
// ends it by exception at the next wait or reload, after the line "The
// configuration cannot be loaded; the service stops.". Once it has set
// itself up and loaded the configuration, before the queue files left from
// before, it tells the dispatcher that the service is ready
// (platform/service_control.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>

class ConfigurationCache;
class Event;

void RunService();

// The time until the earliest pending action time-out of the configuration
// (parsed again only when its file may have changed, configcache.h): 0 when
// one is due, 0xFFFFFFFF when none is pending. Throws when the configuration
// cannot be loaded; a failure of the computation itself is logged and gives
// 0xFFFFFFFF.
std::uint32_t GetNextTimeout(ConfigurationCache& configuration);

// Processes the queue files in the folder (regular files over 10 bytes, in
// listing order) and tells whether it processed at least one. After each
// entry it looks at the stop event (without waiting) and ends when it is set. A queue file that
// is still there after processing is put into left_aside (with a log line)
// and not processed again by this service run.
bool ScanWatchFolder(std::wstring folder, Event& stop, std::set<std::wstring>* left_aside);
