// Writing a queued job's data to its port.
#pragma once

#include <functional>
#include <string>

#include "platform/winerror.h"

namespace platform::spooler {

enum class PortKind {
  kFile,      // an absolute path: the data becomes that file
  kPipe,      // "\\.\pipe\...": the data goes into the pipe's socket
  kNull,      // "nul": the data is discarded
  kNoDevice,  // anything else: nothing here can take the data
};

PortKind KindOfPort(const std::wstring& port);

// Writes the file at data_path to the port (for kFile, to the path the port
// names, as an output of job_owner, the account the job belongs to:
// platform/output_file.h). The data file
// may be consumed (renamed into place). cancelled is asked between blocks;
// when it answers true the write stops with ERROR_OPERATION_ABORTED. On
// failure *status_text says why, as the port would report it.
// ERROR_NOT_READY for a port without a device: trying again cannot help
// until the printer gets another port. *taken_now (where given): the
// receiver of a pipe port confirmed taking the job now, not as a copy it
// took before (confirmation.h).
[[nodiscard]] win::DWORD WriteToPort(const std::wstring& port, const std::string& data_path,
                                     const std::wstring& job_owner,
                                     const std::function<bool()>& cancelled,
                                     std::wstring* status_text, bool* taken_now = nullptr);

}  // namespace platform::spooler
