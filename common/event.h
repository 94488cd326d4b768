// Event holders: unnamed events inside a process, and the named events the
// service and the manager signal each other with.
//
// Named events are open to the service account and the administrators' group
// only (platform/object_name.h); anyone else gets "access denied" when
// creating or opening one.
#pragma once

#include <memory>
#include <string>

#include "platform/event.h"
#include "platform/wait.h"
#include "platform/winerror.h"

// Names of the named events.
inline constexpr const wchar_t* kLoadConfigEventName = L"Global\\com.kestrune.load-config";
inline constexpr const wchar_t* kClientConnectEventName = L"Global\\com.kestrune.client-connect";
inline constexpr const wchar_t* kServiceStopEventName = L"com.kestrune.service-stop";

class Event {
 public:
  // An unnamed event, not signalled. Raises Exception (source "event") when
  // the system refuses.
  explicit Event(bool manual_reset);
  // Creates or opens the named event; created not signalled.
  Event(const std::wstring& name, bool manual_reset);
  virtual ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set();
  bool Reset();
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (platform/wait.h).
  win::DWORD Wait(win::DWORD milliseconds);
  // Waits 1 ms; when the event was signalled, signals it again (a wait on an
  // auto-reset event consumed it) and answers true.
  bool Poll();
  // Poll without the wait: whether the event is signalled now; it stays so.
  bool Signalled();
  // See platform::EventObject::Pulse: a manual-reset event ends up not
  // signalled; an auto-reset event is set, so the one waiter it is meant for
  // cannot miss it.
  bool Pulse();

  // For waits on several objects (platform::WaitForAny).
  platform::Waitable* Handle() const { return event_.get(); }

 private:
  std::unique_ptr<platform::EventObject> event_;
};

// "Global\com.kestrune.load-config": the configuration file was written.
class EventLoadConfig final : public Event {
 public:
  EventLoadConfig() : Event(kLoadConfigEventName, true) {}
};

// "Global\com.kestrune.client-connect": a manager is about to read the log feed.
class EventClientConnect final : public Event {
 public:
  EventClientConnect() : Event(kClientConnectEventName, true) {}
};

// "com.kestrune.service-stop": the service is to stop.
class EventServiceStop final : public Event {
 public:
  EventServiceStop() : Event(kServiceStopEventName, true) {}
};
