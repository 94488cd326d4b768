// The logon check request: how a manager that may not read the password
// database asks the running service whether an account and password log on.
//
// Only root can check another account's password through PAM. A manager run
// by a member of the administrators' group who is not root sends the three
// texts to the service over its own administrators' message pipe
// kLogonPipeName (a SOCK_SEQPACKET socket under the run folder, peers checked
// with SO_PEERCRED by pipe.h: root, the service account and the
// administrators' group only). One connection carries one request and one
// answer:
//   request: user, domain and password in UTF-8, each ended by a NUL byte
//            (one message of at most kMaxLogonRequest bytes);
//   answer:  the logon's result code, four bytes little-endian.
// The password travels only through the socket: never a command line, the
// environment or a log. Every buffer that held it is wiped after use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/pipe.h"
#include "platform/winerror.h"

namespace platform {

inline constexpr wchar_t kLogonPipeName[] = L"\\\\.\\pipe\\kestrunelogon";
inline constexpr std::size_t kMaxLogonRequest = 4096;

// The three texts of one request. The destructor wipes the password.
struct LogonRequest {
  std::wstring user;
  std::wstring domain;
  std::wstring password;
  LogonRequest() = default;
  LogonRequest(const LogonRequest&) = delete;
  LogonRequest& operator=(const LogonRequest&) = delete;
  ~LogonRequest();
};

// The options of the pipe's instances (server) and of a client's end.
PipeOptions LogonPipeOptions();

// Asks the service to check the logon and waits for its answer: the code
// LogonUser gave there (ERROR_SUCCESS, ERROR_LOGON_FAILURE, ...).
// ERROR_SERVICE_NOT_ACTIVE when no service serves the pipe;
// ERROR_ACCESS_DENIED when this account may not use it; ERROR_INVALID_PARAMETER
// when the texts do not fit one request; another pipe error when the
// service went away before it answered.
[[nodiscard]] win::DWORD RequestLogonCheck(std::wstring_view user, std::wstring_view domain,
                                           std::wstring_view password);

// The service's side of one connection: reads the request. False with the
// last error when the message is missing, too long or not three texts.
[[nodiscard]] bool ReadLogonRequest(PipeConnection& connection, LogonRequest* request);
// Sends the answer to a request read on the connection.
[[nodiscard]] bool WriteLogonAnswer(PipeConnection& connection, win::DWORD result);

}  // namespace platform
