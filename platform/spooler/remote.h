// The spooler's calls as a client of ktspoold's socket (server.h).
//
// The public calls of spooler.h come here in a thread whose account does not
// administer the root (ViaServer), and for every handle opened here. Each
// thread keeps one connection, made again when the thread's account or the
// root changes, so the server always sees the account that really calls.
// A handle belongs to the connection it was opened on. When nobody serves
// the socket the calls fail with RPC_S_SERVER_UNAVAILABLE (1722), as a
// spooler that is not running does. A socket whose queue of connections
// waiting to be taken is full is busy, as a pipe whose instances are all in
// use: the client waits for room, kBusyPatience at most, and then fails with
// ERROR_PIPE_BUSY (231). (Another account that connects and hangs up without
// end keeps the queue full for moments at a time; no account's print may
// fail for that.)
//
// spooler.h is the one list of the calls: each of its functions sends itself
// with Call (or CallOn for a handle opened here), naming its operation and
// passing its arguments in order. The request carries the arguments as the
// wire writes them (wire.h); the answer's results are read, in the same
// order, into the places the arguments wrapped in Results() name. An answer too
// short for its results is ERROR_INVALID_DATA.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/wire.h"

namespace platform::spooler {

// The spooler's socket, by its pipe name (a socket under the run folder).
inline constexpr const wchar_t* kSpoolerPipeName = L"\\\\.\\pipe\\com.kestrune.spooler";

namespace remote {

// How long a client waits for a busy socket before it gives up.
inline constexpr std::chrono::milliseconds kBusyPatience{10000};

using BusyClock = std::function<std::chrono::steady_clock::time_point()>;

// Makes attempts until one finds the socket not busy or the patience is
// spent by the clock: its answer, or ERROR_PIPE_BUSY. Each attempt is given
// the time left, which it may spend waiting for room (PipeConnect's wait).
[[nodiscard]] DWORD WhileBusy(const std::function<DWORD(std::chrono::milliseconds left)>& attempt,
                              const BusyClock& now = &std::chrono::steady_clock::now,
                              std::chrono::milliseconds patience = kBusyPatience);

// A result of the call, read from the answer into *place.
template <typename T>
struct Into {
  T* place;
};

namespace internal {

inline void Put(wire::Writer& w, const std::wstring& text) { w.Text(text); }
inline void Put(wire::Writer& w, DWORD value) { w.U32(value); }
template <typename T>
void Put(wire::Writer& w, const T& value) {
  wire::Put(w, value);
}
// Results travel only in the answer.
template <typename T>
void Put(wire::Writer&, const Into<T>&) {}

inline void Get(wire::Reader& r, std::wstring* text) { *text = r.Text(); }
inline void Get(wire::Reader& r, DWORD* value) { *value = r.U32(); }
template <typename T>
void Get(wire::Reader& r, T* value) {
  wire::Get(r, value);
}
template <typename T>
void Read(wire::Reader& r, const Into<T>& result) {
  Get(r, result.place);
}
// Arguments have nothing to read.
template <typename T>
void Read(wire::Reader&, const T&) {}

// The request's start: the operation, then the handle's number on a call
// on a handle.
wire::Writer Start(PrinterHandle handle, wire::Op op);
// What goes with a request beside its frame (wire.h): the bytes that follow
// it, or an open descriptor attached to it.
struct Attachment {
  std::string_view bytes;
  int descriptor = -1;
};
// Sends the request on the handle's connection, or on the thread's when the
// handle is null: the answer's error number, its results in *results (also
// when the number is an error's).
[[nodiscard]] DWORD Exchange(PrinterHandle handle, const wire::Writer& request,
                             std::string* results, const Attachment& with = {});
// Sends an opening request on the thread's connection and binds the handle
// it answers to that connection.
[[nodiscard]] DWORD ExchangeForHandle(const wire::Writer& request, PrinterHandle* handle);

template <typename... Args>
[[nodiscard]] DWORD Send(PrinterHandle handle, wire::Op op, const Args&... args) {
  wire::Writer request = Start(handle, op);
  (Put(request, args), ...);
  std::string results;
  if (DWORD error = Exchange(handle, request, &results)) return error;
  wire::Reader r(results);
  (Read(r, args), ...);
  return r.ok() ? win::ERROR_SUCCESS : FailWith(win::ERROR_INVALID_DATA);
}

}  // namespace internal

template <typename T>
Into<T> Results(T* place) {
  return Into<T>{place};
}

// A call that names no handle.
template <typename... Args>
[[nodiscard]] DWORD Call(wire::Op op, const Args&... args) {
  return internal::Send(nullptr, op, args...);
}

// A call on a handle opened here; the handle's number goes first.
template <typename... Args>
[[nodiscard]] DWORD CallOn(PrinterHandle handle, wire::Op op, const Args&... args) {
  return internal::Send(handle, op, args...);
}

// AddPrinter and OpenPrinter: a call that answers a new handle, bound to
// the connection it was opened on (*handle null on failure).
template <typename... Args>
[[nodiscard]] DWORD Open(PrinterHandle* handle, wire::Op op, const Args&... args) {
  *handle = nullptr;
  wire::Writer request = internal::Start(nullptr, op);
  (internal::Put(request, args), ...);
  return internal::ExchangeForHandle(request, handle);
}

// ClosePrinter of a handle opened here: the handle is gone afterwards,
// whatever the answer.
[[nodiscard]] DWORD Close(PrinterHandle handle);

// WritePrinter: the bytes follow one request (WritePrinterStream), and one
// answer says how their writing went.
[[nodiscard]] DWORD SendBytes(PrinterHandle handle, const void* data, std::size_t size,
                              DWORD* written);
// WritePrinterFromFile: a file the server may read for this account
// (ReadableForPeer) goes as its open descriptor, which the server reads as
// the spooler reads a file in process; any other is read here and its bytes
// sent, a piece at a time. The server never opens a path a client names.
[[nodiscard]] DWORD SendFile(PrinterHandle handle, int file, std::uint64_t* written);

}  // namespace remote
}  // namespace platform::spooler
