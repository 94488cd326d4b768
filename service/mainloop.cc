#include "service/mainloop.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "common/event.h"
#include "common/event_file_watcher.h"
#include "common/exception.h"
#include "common/files.h"
#include "common/jobstop.h"
#include "common/helddata.h"
#include "common/log.h"
#include "common/mutex.h"
#include "common/settings.h"
#include "platform/com/activation.h"
#include "platform/error.h"
#include "platform/service_control.h"
#include "platform/spooler/spooler_log.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "service/configcache.h"
#include "service/logonlistener.h"
#include "service/pipes.h"
#include "service/processfile.h"
#include "service/receipts.h"
#include "service/serverpipe.h"
#include "service/spoolerkeeper.h"
#include "service/spoolfolder.h"

namespace {

constexpr win::DWORD kFileNotifyChangeLastWrite = 0x10;

// Called inside the handler of a failed load: the loader's error ends the
// service, and whichever load met it, the log says so before the error is
// thrown on to the caller.
[[noreturn]] void StopForConfiguration() {
  Log::Instance(false).Error(L"The configuration cannot be loaded; the service stops.");
  throw;
}

// Reloads the configuration, follows the spooler's pipe ports and gives the
// time-out actions their turn. Only the loading may end the service.
void Reload(Pipes& pipes) {
  Settings settings;
  try {
    settings.Load();
  } catch (...) {
    StopForConfiguration();
  }
  pipes.AddListeners();
  pipes.RemoveStale();
  try {
    settings.ports().OnTimeout();
  } catch (const Exception& e) {
    Log::Instance(false).Error(e.Message());
  } catch (...) {
    Log::Instance(false).Error(L"Unknown exception in OnTimeout()");
  }
}

// Passes the stop event on to the job that runs (common/jobstop.h): the main
// loop itself sees the event only between jobs, and a job's actions may never
// end by themselves.
class StopWatcher {
 public:
  explicit StopWatcher(Event& stop) {
    if (win::DWORD error = platform::EventObject::CreateUnnamed(true, &quit_); error != win::ERROR_SUCCESS) {
      throw Exception(error, 30, L"service");
    }
    JobStop::Instance().Reset();
    thread_ = std::thread([this, &stop] {
      platform::Waitable* objects[] = {stop.Handle(), quit_.get()};
      if (platform::WaitForAny(objects, platform::kInfinite) == platform::WAIT_OBJECT_0) {
        JobStop::Instance().Request();
      }
    });
  }
  ~StopWatcher() {
    (void)quit_->Set();
    thread_.join();
  }
  StopWatcher(const StopWatcher&) = delete;
  StopWatcher& operator=(const StopWatcher&) = delete;

 private:
  std::unique_ptr<platform::EventObject> quit_;
  std::thread thread_;
};

}  // namespace

std::uint32_t GetNextTimeout(ConfigurationCache& configuration) {
  Settings& settings = configuration.Get();
  try {
    return settings.GetTimeout();
  } catch (const Exception& e) {
    Log::Instance(false).Error(e.Message());
  } catch (...) {
    Log::Instance(false).Error(L"Unknown exception in GetNextTimeout()");
  }
  return platform::kInfinite;
}

bool ScanWatchFolder(std::wstring folder, Event& stop, std::set<std::wstring>* left_aside) {
  if (folder.empty()) return false;
  const std::string native = platform::ToUtf8(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(native.c_str()), closedir);
  if (!dir) return false;
  bool processed = false;
  while (struct dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = native + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (static_cast<std::uint64_t>(info.st_size) & 0xFFFFFFFFu) > 10) {
      const std::wstring queue_file = platform::FromUtf8(path);
      if (left_aside->count(queue_file) == 0) {
        ProcessFile(queue_file);
        // A job cut off by the stop stays for the next start, as it said.
        if (FileExists(queue_file) && !JobStop::Instance().Cut()) {
          left_aside->insert(queue_file);
          Log::Instance(false).Error(L"Queue file left in place, not processed again: " + queue_file);
        } else {
          processed = true;
        }
      }
    }
    // Looked at without a wait: a millisecond per entry is more than a
    // small job's whole processing.
    if (stop.Signalled()) break;
  }
  // The jobs this scan took count no more once their time is due.
  ReleaseDeferredHeldData(/*only_when_due=*/true);
  return processed;
}

void RunService() {
  ServiceMutex marker;
  // A named event keeps a signal only while someone holds it, so the events
  // are held before the start line and before the listeners follow the
  // spooler's ports: a printer added from then on is either among those
  // ports or its reload request waits here.
  EventServiceStop stop;
  StopWatcher stop_watcher(stop);
  EventClientConnect client_connect;
  EventLoadConfig load_config;
  // Only the one running service body serves the log feed.
  UseServerPipeForLog();
  Log::Instance(false).Write(L"Starting Kestrune service.");
  // The spooler's lines of the service's own printing: its reprints refused
  // for the room of the account whose job they are.
  platform::spooler::SetLogWriter(SpoolerLogWriter(false));
  platform::com::Apartment apartment;
  const std::wstring watch_folder = ReadRegistryString(L"WatchFolder");
  // No listener runs yet, so every spool file that no queue file names is
  // the remains of a reception that an end of the service cut off; and no
  // job runs, so a charge of held data that no file holds is such a remain.
  RemoveUnqueuedSpoolFiles(ReadRegistryString(L"RawFolder"), watch_folder);
  ForgetVanishedHeldData(QueuedDeliveryKeys(watch_folder));
  ForgetDeliveredJobs();
  Pipes pipes;
  pipes.AddListeners();
  LogonListener logon_checks;
  // Accounts that do not administer the machine print through the spooler's
  // socket; they cannot start its server themselves.
  SpoolerKeeper spooler;
  EventFileWatcher watcher(watch_folder, kFileNotifyChangeLastWrite);
  platform::Waitable* objects[] = {stop.Handle(), client_connect.Handle(), load_config.Handle(),
                                   watcher.Handle()};
  ConfigurationCache configuration;
  // Set up, and with a configuration it can load, the service stays: a start
  // that waits for it (ktservicectl, systemd) ends here, before the queue
  // files left from before, which may take long, and never when the service
  // is about to end.
  try {
    (void)GetNextTimeout(configuration);
  } catch (...) {
    StopForConfiguration();
  }
  (void)platform::svc::ReportServiceReady();
  std::set<std::wstring> left_aside;
  ScanWatchFolder(watch_folder, stop, &left_aside);
  for (;;) {
    std::uint32_t timeout;
    try {
      timeout = GetNextTimeout(configuration);
    } catch (...) {
      StopForConfiguration();
    }
    // Jobs done with wait to be let go of (common/helddata.h): the wait
    // ends when they are due, which is no time-out of the actions'.
    const auto release_due = HeldDataReleaseDue();
    const bool release_first =
        release_due && static_cast<std::uint64_t>(release_due->count()) < timeout;
    win::DWORD result = platform::WaitForAny(
        objects, release_first ? static_cast<std::uint32_t>(release_due->count()) : timeout);
    if (result == platform::WAIT_TIMEOUT && release_first) {
      ReleaseDeferredHeldData();
      continue;
    }
    if (result == platform::WAIT_OBJECT_0) break;
    switch (result) {
      case platform::WAIT_OBJECT_0 + 1:
        client_connect.Reset();
        Log::Instance(false).Accept();
        break;
      case platform::WAIT_OBJECT_0 + 2:
        load_config.Reset();
        configuration.Invalidate();
        Log::Instance(false).Write(L"Service loading new configuration");
        Reload(pipes);
        break;
      case platform::WAIT_OBJECT_0 + 3:
        watcher.Next();
        // A stop seen by a scan ends the rescanning too, so the files not yet
        // reached wait for the next start.
        while (ScanWatchFolder(watch_folder, stop, &left_aside) && !stop.Signalled()) {
        }
        break;
      case platform::WAIT_TIMEOUT:
        Reload(pipes);
        break;
      case platform::WAIT_FAILED:
        throw Exception(platform::GetLastError(), 215, L"service");
      default:
        break;
    }
  }
  stop.Reset();
  ReleaseDeferredHeldData();
  Log::Instance(false).Write(L"Stopping Kestrune Service.");
}
