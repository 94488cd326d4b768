// Virtual printers for the manager's command tests: each a local printer on
// its pipe port and a Port with one Write File action in the configuration.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/actions/writefileout.h"
#include "common/port.h"
#include "common/settings.h"

namespace kttest {

std::shared_ptr<WriteFileOut> WriteFileTo(const std::wstring& path);

// A Port named `name` (with this DriverName) whose one action writes to
// "/out/" + name.
std::shared_ptr<Port> WriteFilePort(const std::wstring& name, const std::wstring& driver = L"");

// The printers and pipe ports of these names, and a configuration holding
// their Ports (WriteFilePort) in this order, saved without notifying.
void MakeVirtualPrinters(const std::vector<std::wstring>& names);

// The configuration file as it is now.
Settings LoadedSettings();

// The driver of a local printer as the spooler has it (a failure to read it
// fails the test).
std::wstring DriverOf(const std::wstring& printer);

}  // namespace kttest
