/*
 * Implements SmartPrinterHandle, which owns one spooler printer handle and reads and rewrites the
 * printer's level-2 record to change its port, driver or name. The accessors go through
 * GetPrinterInfo2, which raises on a null handle, so they fail after a successful DeletePrinter
 * instead of reaching the spooler. DeletePrinter purges and drains jobs, moves the printer off its
 * port, deletes it, and only then closes and clears the handle.
 */
#include "common/printers/smartprinterhandle.h"

#include <chrono>
#include <thread>

#include "common/exception.h"
#include "platform/error.h"

namespace sp = platform::spooler;

namespace {

constexpr const wchar_t* kFile = L"printers";
// Source lines named in the error texts of this file.
constexpr unsigned kLineOpen = 24;
constexpr unsigned kLineGetPrinter = 52;
constexpr unsigned kLineSetPrinter = 71;
constexpr unsigned kLineDelete = 121;
constexpr unsigned kLineRename = 203;

// How often and how long DeletePrinter waits for a purged queue to drain.
constexpr int kDrainTries = 30;
constexpr std::uint32_t kDrainSleepMs = 1000;

}  // namespace

void DefaultSleep(std::uint32_t milliseconds) {
  // The wait blocks the calling thread for the whole time.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SmartPrinterHandle::SmartPrinterHandle(const std::wstring& printer_name, std::uint32_t access) {
  sp::PrinterDefaults defaults;
  defaults.desired_access = access;
  if (win::DWORD error = sp::OpenPrinter(printer_name, &handle_, defaults)) {
    // Reset to null so the member never holds a value from a failed open.
    handle_ = nullptr;
    throw Exception(error, kLineOpen, kFile);
  }
}

SmartPrinterHandle::~SmartPrinterHandle() {
  if (handle_ != nullptr) sp::ClosePrinter(handle_);
}

sp::PrinterInfo2 SmartPrinterHandle::GetPrinterInfo2() const {
  // This null check guards every reader built on it, including JobCount, GetPortName and the
  // read-modify-write setters.
  if (handle_ == nullptr) throw Exception(L"Invalid printer handle", kLineGetPrinter, kFile);
  sp::PrinterInfo2 info;
  if (win::DWORD error = sp::GetPrinter(handle_, &info)) {
    throw Exception(error, kLineGetPrinter, kFile);
  }
  return info;
}

void SmartPrinterHandle::SetPrinter(const sp::PrinterInfo2& info) {
  if (win::DWORD error = sp::SetPrinter(handle_, info)) {
    throw Exception(error, kLineRename, kFile);
  }
}

void SmartPrinterHandle::SetPrinterCommand(std::uint32_t command) {
  if (win::DWORD error = sp::SetPrinterCommand(handle_, command)) {
    throw Exception(error, kLineSetPrinter, kFile);
  }
}

void SmartPrinterHandle::SetPort(const std::wstring& port_name) {
  // SetPort, SetDriverName and RenamePrinter all read the full record, change one field and write
  // it back.
  sp::PrinterInfo2 info = GetPrinterInfo2();
  info.port_name = port_name;
  SetPrinter(info);
}

std::uint32_t SmartPrinterHandle::JobCount() const { return GetPrinterInfo2().jobs; }

void SmartPrinterHandle::DeletePrinter(const Sleeper& sleep) {
  if (JobCount() != 0) {
    SetPrinterCommand(sp::PRINTER_CONTROL_PURGE);
    // The count is re-read before each sleep, so a queue that empties early ends the wait; there
    // are at most 30 sleeps of 1000 ms.
    for (int i = 0; i < kDrainTries && JobCount() != 0; ++i) sleep(kDrainSleepMs);
  }
  // A queue that has not drained stops the call here, before the port is touched.
  if (JobCount() != 0) {
    throw Exception(L"Cannot delete printer while printing in progress.", kLineDelete, kFile);
  }
  // Moving the printer off its port frees a pipe port for deletion. The step
  // is allowed to fail; the deletion below decides.
  std::wstring old_port;
  bool moved = false;
  try {
    old_port = GetPortName();
    // If reading or setting the port throws, moved stays false, so no restore is attempted for a
    // port that never changed.
    SetPort(L"FILE:");
    moved = true;
  } catch (const Exception&) {
  }
  if (win::DWORD error = sp::DeletePrinter(handle_)) {
    // A printer left on "FILE:" would silently stop being a virtual printer.
    if (moved) {
      try {
        // A failed restore is swallowed so that the deletion's own error is the one raised.
        SetPort(old_port);
      } catch (const Exception&) {
      }
    }
    throw Exception(error, kLineDelete, kFile);
  }
  // The handle is closed and nulled after success, so the destructor does not close it a second
  // time.
  sp::ClosePrinter(handle_);
  handle_ = nullptr;
}

std::wstring SmartPrinterHandle::GetDriverName() const { return GetPrinterInfo2().driver_name; }

std::wstring SmartPrinterHandle::GetPortName() const { return GetPrinterInfo2().port_name; }

void SmartPrinterHandle::SetDriverName(const std::wstring& driver_name) {
  sp::PrinterInfo2 info = GetPrinterInfo2();
  info.driver_name = driver_name;
  SetPrinter(info);
}
