// The listener of one job pipe: the service's end of a virtual printer's
// port "\\.\pipe\com.kestrune.port\" + printer name.
//
// A listener keeps one thread waiting for the spooler's connection. When a
// connection arrives the waiting thread starts its successor (which creates
// the pipe's second instance, so the spooler can connect again at once) and
// receives the job (job reception, namedpipelistener_receive.cc). The lock
// is held by one thread from before it waits for a connection until its job's
// queue file is gone, so jobs of one port enter the queue one at a time while
// different ports receive in parallel.
//
// Threads use the listener through a plain pointer: the listener's destructor
// sets the stop event and waits until every thread has ended, and a thread's
// last use of the listener is the count's decrement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/pipe.h"

class NamedPipeListener final {
 public:
  explicit NamedPipeListener(std::wstring name);
  // Sets the stop event and waits for the threads to end.
  ~NamedPipeListener();
  NamedPipeListener(const NamedPipeListener&) = delete;
  NamedPipeListener& operator=(const NamedPipeListener&) = delete;

  // Starts one listener thread and returns once it has created its pipe
  // instance: true. False when the thread failed before that (it has logged
  // why and ended).
  bool StartThread(bool first);

  // Asks the threads to end: an idle one ends at once, a receiving one after
  // its current job has been read.
  void Stop();

  const std::wstring& Name() const { return name_; }
  platform::EventObject& StopEvent() { return *stop_; }

  // The pipe instance options of a job pipe.
  static platform::PipeOptions PipeOptionsFor(bool first);

 private:
  struct StartRecord;
  static void Listen(NamedPipeListener* listener, std::shared_ptr<StartRecord> start);
  void ListenBody(StartRecord& start);
  // Receives one job on a connected instance (job reception).
  void ReceiveJob(platform::PipeConnection& connection, std::wstring pipe_name);

  void Increment() LOCKS_EXCLUDED(count_mutex_);
  void Decrement() LOCKS_EXCLUDED(count_mutex_);
  // Waits until no thread runs, logging "Waiting for thread to exit." after
  // every 30 seconds without change.
  void WaitForZero() LOCKS_EXCLUDED(count_mutex_);

  const std::wstring name_;
  // Held by one thread at a time, as above; it guards no member.
  platform::Mutex lock_;
  std::unique_ptr<platform::EventObject> stop_;
  platform::Mutex count_mutex_;
  platform::CondVar count_changed_;
  int threads_ GUARDED_BY(count_mutex_) = 0;
};

// The local printers, in the spooler's order, whose port list holds the port
// (split at commas, no trimming, compared ignoring ASCII letter case as the
// spooler compares port names).
std::vector<std::wstring> FindPortPrinters(const std::wstring& port_name);

// Whether a connecting peer may hand over job data: root, the service's own
// account or the account of the spooler's store.
bool IsSpoolerPeer(const platform::PeerCredentials& peer);
