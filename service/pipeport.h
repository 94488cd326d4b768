// Adding a virtual printer's pipe port to the local port monitor; shared by
// the service's maintenance switches and the manager's printer steps.
#pragma once

#include <string>

// Adds the port; an existing port is reused (logged as "Reusing existing
// port " + name). Other failures throw (line 122, "upgrade_legacy_ports").
void AddPipePort(const std::wstring& name);
