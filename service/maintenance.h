// The maintenance switches of the service program: backup and restore of
// the configuration with its virtual printers, removal of every virtual
// printer and pipe port, and the move of legacy ports onto pipe ports.
//
// Progress goes to standard output; every failure is an Exception that ends
// the switch at once (nothing is undone).
#pragma once

#include <string>
#include <vector>

#include "ktjob/ilog.h"

// "/Backup": the configuration with every port's installed driver name.
void BackupSettings(const std::wstring& path);
// "/Restore": checks the backup's drivers, deletes every virtual printer and
// pipe port, saves the backup as the configuration (the service reloads) and
// creates a virtual printer on a pipe port for each of its ports.
void RestoreSettings(const std::wstring& path);
// "/Uninstall": RemoveVirtualPrinters, RemovePipePorts, RemoveService, then
// StopSpooler; run by anyone but root, nothing at all (Exception with the
// reason), as the last two are root's.
void Uninstall(WindowHandle parent);
void RemoveVirtualPrinters();
// Deletes the local monitor's pipe ports that no remaining printer uses.
void RemovePipePorts(WindowHandle parent);
// Stops the installed service and removes it with its systemd unit, so that
// nothing starts it with the machine any more and a later "/Install"
// installs it afresh. Nothing to do when it is not installed.
void RemoveService();
// Ends the root's ktspoold, which would otherwise go on answering every
// account without a service to keep it or to receive its jobs (an
// administrator's use of the spooler starts it again). Nothing to do when
// none runs; throws when it does not end.
void StopSpooler();
// "/UpgradePorts".
void UpgradeLegacyPorts();

// The ports of the legacy monitors "Kestrune 3", "Kestrune 4" and
// "Kestrune Redirect".
std::vector<std::wstring> GetLegacyPorts();
// The local monitor's ports that begin with the pipe port prefix.
std::vector<std::wstring> GetPipePorts();
