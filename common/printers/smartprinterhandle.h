// An open printer of the local spooler, and the printer operations the
// service, the actions and the manager share.
//
// Every spooler failure is thrown as Exception built from the Windows error
// number, the source line and the file name "printers".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/spooler/spooler.h"

// Sleeps the given number of milliseconds. The waits of the deletions below
// take one so that tests need not sit through them.
using Sleeper = std::function<void(std::uint32_t milliseconds)>;
void DefaultSleep(std::uint32_t milliseconds);

class SmartPrinterHandle {
 public:
  // Opens the printer (no data type, no device mode, the given access).
  SmartPrinterHandle(const std::wstring& printer_name, std::uint32_t access);
  ~SmartPrinterHandle();
  SmartPrinterHandle(const SmartPrinterHandle&) = delete;
  SmartPrinterHandle& operator=(const SmartPrinterHandle&) = delete;

  // The raw handle; null after a successful DeletePrinter.
  platform::spooler::PrinterHandle Handle() const { return handle_; }

  // The printer's level-2 information. "Invalid printer handle" when the
  // holder holds none.
  platform::spooler::PrinterInfo2 GetPrinterInfo2() const;
  // Writes the level-2 information back.
  void SetPrinter(const platform::spooler::PrinterInfo2& info);
  // A level-0 command (PRINTER_CONTROL_*).
  void SetPrinterCommand(std::uint32_t command);
  // Replaces the printer's port list with one port.
  void SetPort(const std::wstring& port_name);
  std::uint32_t JobCount() const;

  // Deletes the printer. Jobs are purged first and waited for, up to 30
  // times 1 s; a printer that still has jobs then stays and the call throws
  // "Cannot delete printer while printing in progress.". The printer is moved
  // to "FILE:" to free its pipe port, and moved back to its old port when the
  // deletion itself fails. The handle must carry PRINTER_ALL_ACCESS; on
  // success the holder holds none.
  void DeletePrinter(const Sleeper& sleep = DefaultSleep);

  // The manager's accessors over the same level-2 information.
  std::wstring GetDriverName() const;
  std::wstring GetPortName() const;
  void SetDriverName(const std::wstring& driver_name);

 private:
  platform::spooler::PrinterHandle handle_ = nullptr;
};
