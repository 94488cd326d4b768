// The service program's entry: the command-line switches, the installation
// of the service, and the service main function with its control handler.
//
//   kt3service                 run as the service (started by service control)
//   kt3service /Install        install the service "Kestrune" (with the systemd
//                              unit that starts it with the machine) and
//                              start it
//   kt3service /Uninstall      remove the virtual printers and pipe ports,
//                              then stop and remove the service and its unit
//   kt3service /Foreground     run the service body in this console
//   kt3service /Backup file    back the configuration up to file
//   kt3service /Restore file   restore configuration and printers from file
//   kt3service /UpgradePorts   move legacy ports' printers onto pipe ports
//
// Exit code 0 on success (also for installing an installed service), 1 when
// a switch or the service failed; the failure is logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The installed service's name and the dispatcher's name for it.
inline constexpr const wchar_t* kServiceName = L"Kestrune";
inline constexpr const wchar_t* kDispatchName = L"Kestrune 3";
inline constexpr const wchar_t* kServiceDescription =
    L"Kestrune output management. If this service is stopped Kestrune will queue all jobs.";

// The entry function: args[0] is the program, args[1] the switch.
int ServiceProgramMain(const std::vector<std::wstring>& args);

// "/Install": creates the service for this program and starts it. Where
// systemd does not run it says so in one line, with the command that starts
// the service by hand.
void InstallService();

// The command line the service database holds for a program: the path in
// double quotes with every backslash written twice.
std::wstring ServiceBinaryPath(const std::wstring& program_path);

// The service main function the dispatcher runs on its own thread.
void ServiceMain();

// Handles the stop and shutdown controls; ignores every other code.
void ServiceControlHandler(std::uint32_t control);

// Reports the service's state; never throws.
void NotifySCM(std::uint32_t state, std::uint32_t exit_code = 0,
               std::uint32_t specific_code = 0);
