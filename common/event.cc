/*
 * Wraps a platform event object, created unnamed or opened by name in the constructor, and turns a
 * refusal into an Exception. The other methods forward to that object. Poll and Signalled set the
 * event again after a successful test wait.
 */
#include "common/event.h"

#include "common/exception.h"
#include "platform/error.h"

namespace {
constexpr const wchar_t* kSource = L"event";
constexpr unsigned kLineUnnamed = 22;
constexpr unsigned kLineNamed = 47;
}  // namespace

Event::Event(bool manual_reset) {
  if (const win::DWORD error = platform::EventObject::CreateUnnamed(manual_reset, &event_)) {
    throw Exception(error, kLineUnnamed, kSource);
  }
}

Event::Event(const std::wstring& name, bool manual_reset) {
  if (const win::DWORD error = platform::EventObject::OpenNamed(name, manual_reset, &event_)) {
    throw Exception(error, kLineNamed, kSource);
  }
}

Event::~Event() = default;

bool Event::Set() { return event_->Set(); }

bool Event::Reset() { return event_->Reset(); }

win::DWORD Event::Wait(win::DWORD milliseconds) { return event_->Wait(milliseconds); }

bool Event::Poll() {
  // Any result other than WAIT_OBJECT_0, WAIT_FAILED included, counts as not signalled.
  if (event_->Wait(1) != platform::WAIT_OBJECT_0) return false;
  (void)event_->Set();
  return true;
}

bool Event::Signalled() {
  if (event_->Wait(0) != platform::WAIT_OBJECT_0) return false;
  (void)event_->Set();
  return true;
}

bool Event::Pulse() { return event_->Pulse(); }
