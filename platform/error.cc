/*
 * Keeps a Windows-style last-error number for each thread and converts POSIX errno values into
 * that numbering, so platform calls can report failures the way Windows callers expect. A failing
 * call goes through FailWith, Fail or SetLastErrorFromErrno, which store the number in the calling
 * thread's slot and hand it back in the form the caller returns. GetLastError reads the slot later
 * on the same thread. SystemMessageText turns a number, or an HRESULT that wraps one, into a fixed
 * English text from a table built on first use.
 */
#include "platform/error.h"

#include <cerrno>
#include <unordered_map>

namespace platform {
namespace {

// Each thread has its own slot, starting at ERROR_SUCCESS, so one thread's failure never
// overwrites another thread's number before that thread reads it.
thread_local win::DWORD t_last_error = win::ERROR_SUCCESS;

}  // namespace

// Returns whatever the last SetLastError on this thread stored, including numbers from calls that
// failed long ago, since a success leaves the slot untouched.
win::DWORD GetLastError() { return t_last_error; }
void SetLastError(win::DWORD error) { t_last_error = error; }

// Several errno values share one number, so the mapping cannot be reversed: EACCES, EPERM, EROFS
// and EISDIR all give ERROR_ACCESS_DENIED. 0 gives ERROR_SUCCESS, so passing 0 clears the slot
// rather than reporting a failure.
win::DWORD ErrnoToWin32(int e) {
  switch (e) {
    case 0: return win::ERROR_SUCCESS;
    case ENOENT: return win::ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return win::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return win::ERROR_ACCESS_DENIED;
    case EEXIST: return win::ERROR_ALREADY_EXISTS;
    case EBADF: return win::ERROR_INVALID_HANDLE;
    case ENOMEM: return win::ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return win::ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return win::ERROR_DISK_FULL;
    case EINVAL: return win::ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return win::ERROR_FILENAME_EXCED_RANGE;
    case EISDIR: return win::ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return win::ERROR_DIR_NOT_EMPTY;
    case EXDEV: return win::ERROR_NOT_SAME_DEVICE;
    case EPIPE: return win::ERROR_NO_DATA;
    case ECONNRESET: return win::ERROR_BROKEN_PIPE;
    case ENOTCONN: return win::ERROR_PIPE_NOT_CONNECTED;
    case ECONNREFUSED:
    // A refused connection and EAGAIN both become ERROR_PIPE_BUSY, so callers cannot tell the two
    // apart by the number alone.
    case EAGAIN: return win::ERROR_PIPE_BUSY;
    case ETIMEDOUT: return win::ERROR_TIMEOUT;
    case EBUSY: return win::ERROR_BUSY;
    case ENOSYS:
    case ENOTSUP: return win::ERROR_NOT_SUPPORTED;
    case EIO: return win::ERROR_GEN_FAILURE;
    case ENOEXEC: return win::ERROR_BAD_EXE_FORMAT;
    case ELOOP: return win::ERROR_BAD_PATHNAME;
    // EINTR reaches here only from calls that do not retry it; ReadFile, WriteFile and
    // EventObject::Set in this layer loop on it instead.
    case EINTR: return win::ERROR_OPERATION_ABORTED;
    // Any value not listed above, ENODEV for example, becomes ERROR_GEN_FAILURE, the same number
    // EIO gives.
    default: return win::ERROR_GEN_FAILURE;
  }
}

// Pass errno right after the failing call, before anything else can change it. Traced: ENOENT maps
// to ERROR_FILE_NOT_FOUND, which is stored in the slot and returned, so a function can end with
// return SetLastErrorFromErrno(errno).
win::DWORD SetLastErrorFromErrno(int errno_value) { return FailWith(ErrnoToWin32(errno_value)); }

// Returns the number it stored, so a function whose result is the error can set and return it in
// one statement; passing ERROR_SUCCESS stores and returns 0.
win::DWORD FailWith(win::DWORD error) {
  SetLastError(error);
  return error;
}

// Returns false for every error passed, so a call that answers with a bool can fail and set the
// slot in one statement.
bool Fail(win::DWORD error) {
  SetLastError(error);
  return false;
}

// The table is a function-local static, built on the first call; C++ runs that initialisation once
// even when threads race to it. Lookup is exact, after the unwrapping below.
std::optional<std::wstring> SystemMessageText(win::DWORD error) {
  // Short texts of our own for the numbers this layer produces.
  static const std::unordered_map<win::DWORD, const wchar_t*> kTexts = {
      {0, L"The operation completed successfully."},
      {1, L"Incorrect function."},
      {2, L"The system cannot find the file specified."},
      {3, L"The system cannot find the path specified."},
      {4, L"The system cannot open the file."},
      {5, L"Access is denied."},
      {6, L"The handle is invalid."},
      {8, L"Not enough memory resources are available to process this command."},
      {13, L"The data is invalid."},
      {14, L"Not enough memory resources are available to complete this operation."},
      {17, L"The system cannot move the file to a different disk drive."},
      {18, L"There are no more files."},
      {21, L"The device is not ready."},
      {29, L"The system cannot write to the specified device."},
      {30, L"The system cannot read from the specified device."},
      {31, L"A device attached to the system is not functioning."},
      {32, L"The process cannot access the file because it is being used by another process."},
      {33, L"The process cannot access the file because another process has locked a portion of the file."},
      {38, L"Reached the end of the file."},
      {39, L"The disk is full."},
      {50, L"The request is not supported."},
      {53, L"The network path was not found."},
      {80, L"The file exists."},
      {87, L"The parameter is incorrect."},
      {109, L"The pipe has been ended."},
      {110, L"The system cannot open the device or file specified."},
      {112, L"There is not enough space on the disk."},
      {120, L"This function is not supported on this system."},
      {121, L"The semaphore timeout period has expired."},
      {122, L"The data area passed to a system call is too small."},
      {123, L"The filename, directory name, or volume label syntax is incorrect."},
      {126, L"The specified module could not be found."},
      {127, L"The specified procedure could not be found."},
      {145, L"The directory is not empty."},
      {161, L"The specified path is invalid."},
      {170, L"The requested resource is in use."},
      {183, L"Cannot create a file when that file already exists."},
      {193, L"The program is not a valid executable."},
      {206, L"The filename or extension is too long."},
      {231, L"All pipe instances are busy."},
      {232, L"The pipe is being closed."},
      {233, L"No process is on the other end of the pipe."},
      {234, L"More data is available."},
      {259, L"No more data is available."},
      {267, L"The directory name is invalid."},
      {288, L"Attempt to release mutex not owned by caller."},
      {995, L"The I/O operation has been aborted because of either a thread exit or an application request."},
      {998, L"Invalid access to memory location."},
      {1011, L"The configuration registry key could not be opened."},
      {1012, L"The configuration registry key could not be read."},
      {1013, L"The configuration registry key could not be written."},
      {1015, L"The registry is corrupted."},
      {1016, L"An I/O operation initiated by the registry failed unrecoverably."},
      {1053, L"The service did not respond to the start or control request in a timely fashion."},
      {1056, L"An instance of the service is already running."},
      {1058, L"The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
      {1060, L"The specified service does not exist as an installed service."},
      {1061, L"The service cannot accept control messages at this time."},
      {1062, L"The service has not been started."},
      {1063, L"The service process could not connect to the service controller."},
      {1066, L"The service has returned a service-specific error code."},
      {1067, L"The process terminated unexpectedly."},
      {1072, L"The specified service has been marked for deletion."},
      {1073, L"The specified service already exists."},
      {1317, L"The specified account does not exist."},
      {1326, L"The user name or password is incorrect."},
      {1327, L"Account restrictions are preventing this user from signing in."},
      {1355, L"The specified domain either does not exist or could not be contacted."},
      {1460, L"This operation returned because the timeout period expired."},
      {1722, L"The RPC server is unavailable."},
      {1795, L"The specified printer driver is already installed."},
      {1796, L"The specified port is unknown."},
      {1797, L"The printer driver is unknown."},
      {1798, L"The print processor is unknown."},
      {1801, L"The printer name is invalid."},
      {1802, L"The printer already exists."},
      {1803, L"The printer command is invalid."},
      {1804, L"The specified datatype is invalid."},
      {1805, L"The environment specified is invalid."},
      {1816, L"Not enough quota is available to process this command."},
      {1905, L"The printer has been deleted."},
      {1906, L"The state of the printer is invalid."},
      {3000, L"The specified print monitor is unknown."},
      {3001, L"The specified printer driver is currently in use."},
      {3002, L"The spool file was not found."},
      {3006, L"The specified print monitor has already been installed."},
      {3012, L"No printers were found."},
      {0x80004001u, L"Not implemented"},
      {0x80004002u, L"No such interface supported"},
      {0x80004003u, L"Invalid pointer"},
      {0x80004004u, L"Operation aborted"},
      {0x80004005u, L"Unspecified error"},
      {0x8000FFFFu, L"Catastrophic failure"},
      {0x80040110u, L"Class does not support aggregation (or class object is remote)"},
      {0x80040111u, L"ClassFactory cannot supply requested class"},
      {0x80040154u, L"Class not registered"},
      {0x800401F3u, L"Invalid class string"},
      {0x80020003u, L"Member not found."},
      {0x80020005u, L"Type mismatch."},
      {0x80020006u, L"Unknown name."},
      {0x80020009u, L"Exception occurred."},
      {0x8002000Au, L"Out of present range."},
      {0x8002000Eu, L"Invalid number of parameters."},
      {0x8002000Fu, L"Parameter not optional."},
  };
  // An HRESULT that wraps a system error number (facility 7) says what that
  // number says.
  constexpr win::DWORD kWin32Facility = 0x80070000u;
  // Traced: 0x80070005 has top half 0x8007, so it is looked up as 5 and gets that number's text;
  // 0x80004005 has top half 0x8000 and is looked up as it is; a plain 5 is unchanged.
  const win::DWORD number = (error & 0xFFFF0000u) == kWin32Facility ? error & 0xFFFFu : error;
  const auto it = kTexts.find(number);
  // Numbers outside the table, including a wrapped number whose low half is not listed, give no
  // text rather than a generic one.
  if (it == kTexts.end()) return std::nullopt;
  // The text is copied into a new string, so the caller owns its result and the table itself is
  // never handed out.
  return std::wstring(it->second);
}

}  // namespace platform
