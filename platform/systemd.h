// The machine's systemd, as the service control uses it.
//
// A service installed with automatic start gets a unit, "<name>.service" in
// lower case, in the unit folder: systemd starts it with the machine and
// stops it with the machine. The unit does not run the service's program
// itself but the control program ktservicectl beside it, which starts and
// stops the program through the service control, so the service's
// dispatcher runs exactly as under any other start:
//
//   [Service]
//   Type=forking                       ktservicectl returns once the
//                                      dispatcher has connected
//   PIDFile=<run folder>/service.<name>.pid
//   Environment="KESTRUNE_ROOT=<the root it was installed in>"
//   Environment="KESTRUNE_ADMIN_GROUP=<group>"   only when set at the
//                                      installation
//   UMask=0007                         the mask of every program of the
//                                      system (platform/root.h)
//   ExecStart=<folder>/ktservicectl start <name>
//   ExecStop=<folder>/ktservicectl stop <name>
//   Restart=on-abnormal                after a signal or a crash only; the
//                                      service's own error exit (an
//                                      unreadable configuration) stays down
//   KillMode=process                   the programs the service started (the
//                                      spooler's despooler, Run Program's
//                                      programs) outlive a stop of the
//                                      service, as they do on Windows
//
// Two settings in the environment keep tests and demos off the machine's
// systemd:
//   KESTRUNE_SYSTEMD_UNIT_DIR  the unit folder (default /etc/systemd/system)
//   KESTRUNE_SYSTEMCTL         the program that speaks to systemd; empty
//                              means systemd does not run here. Without it
//                              the system's systemctl is used, but only
//                              where systemd runs (/run/systemd/system
//                              exists) and the unit folder is the default:
//                              a unit written to any other folder is never
//                              shown to the machine's systemd.
#pragma once

#include <string>

#include "platform/winerror.h"

namespace platform::systemd {

// What a unit needs to know of its service.
struct UnitSpec {
  std::wstring service_name;
  std::wstring description;
  // The folder holding the service's program and ktservicectl.
  std::string program_folder;
  // Where the dispatcher's process id is written for systemd.
  std::string pid_file;
};

std::string UnitFolder();
// "kestrune.service" for the service "Kestrune".
std::string UnitName(const std::wstring& service_name);
std::string UnitPath(const std::wstring& service_name);
// The wants link that enables the unit: <folder>/multi-user.target.wants/<unit>.
std::string WantsLinkPath(const std::wstring& service_name);

// The systemctl program; empty when systemd does not run here (see above).
std::string Systemctl();
inline bool Runs() { return !Systemctl().empty(); }

// The unit's text for the service in the current state root.
std::string UnitText(const UnitSpec& spec);

// Whether the service's unit exists and names the current state root, so
// that systemd starting it means starting this root's service.
bool UnitInstalled(const std::wstring& service_name);

// Writes the unit and enables it: through systemctl where systemd runs,
// otherwise by writing the wants link as systemctl would.
[[nodiscard]] win::DWORD InstallUnit(const UnitSpec& spec);
// Disables and removes the unit; nothing to do when there is none.
[[nodiscard]] win::DWORD RemoveUnit(const std::wstring& service_name);

// systemctl start: waits until the start command has returned. 5 when the
// caller may not start it (systemd asks no password here), 1053 when the
// start failed.
[[nodiscard]] win::DWORD Start(const std::wstring& service_name);
// systemctl stop, returning at once; the stop command runs meanwhile.
[[nodiscard]] win::DWORD Stop(const std::wstring& service_name);
// systemd's state of the unit ("active", "activating", "deactivating",
// "inactive", "failed", ...); empty when systemd cannot tell.
std::string ActiveState(const std::wstring& service_name);
// Whether systemd holds the unit active (running, or starting or stopping).
bool IsActive(const std::wstring& service_name);
// Whether the machine is shutting down (systemd's system state "stopping").
bool MachineStopping();

// A shell command that starts or stops (verb "start" or "stop") the service
// by hand as its unit does: KESTRUNE_ROOT=<root>
// [KESTRUNE_ADMIN_GROUP=<group>] <folder>/ktservicectl <verb> <name>, quoted
// for a shell.
std::string ManualCommand(const std::string& program_folder, const char* verb,
                          const std::wstring& service_name);

}  // namespace platform::systemd
