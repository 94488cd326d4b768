// Turns processor faults into Exception on the threads that ask for it.
//
// The handlers for SIGFPE, SIGSEGV, SIGBUS, SIGILL and SIGTRAP are installed
// once for the process; a thread opts in with
// InstallStructuredExceptionTranslator. On such a thread the handler throws
// straight out of the signal frame: the build compiles every file with
// -fnon-call-exceptions, so the unwinder can leave the faulting instruction,
// and SA_NODEFER keeps the signal unblocked after the throw. On any other
// thread the handler restores the default action and returns, so the fault
// recurs and ends the process as it would have without us.
//
// What cannot be translated: a stack overflow. The handler would need the
// very stack that is exhausted (and an alternate signal stack cannot be
// unwound into the faulting thread's frames), so an overflow ends the process.
#include <signal.h>

#include <mutex>

#include "common/exception.h"

namespace {

thread_local bool t_translate = false;

struct Translation {
  int signal;
  int code;  // 0: any code of the signal
  std::uint32_t exception_code;
};

// Windows exception codes for the signal codes, most specific first.
constexpr Translation kTranslations[] = {
    {SIGFPE, FPE_INTDIV, 0xC0000094u}, {SIGFPE, FPE_INTOVF, 0xC0000095u},
    {SIGFPE, FPE_FLTDIV, 0xC000008Eu}, {SIGFPE, FPE_FLTOVF, 0xC0000091u},
    {SIGFPE, FPE_FLTUND, 0xC0000093u}, {SIGFPE, FPE_FLTRES, 0xC000008Fu},
    {SIGFPE, FPE_FLTINV, 0xC0000090u}, {SIGFPE, FPE_FLTSUB, 0xC000008Cu},
    {SIGFPE, 0, 0xC0000090u},          {SIGSEGV, 0, 0xC0000005u},
    {SIGBUS, BUS_ADRALN, 0x80000002u}, {SIGBUS, 0, 0xC0000006u},
    {SIGILL, ILL_PRVOPC, 0xC0000096u}, {SIGILL, 0, 0xC000001Du},
    {SIGTRAP, TRAP_TRACE, 0x80000004u}, {SIGTRAP, 0, 0x80000003u},
};

std::uint32_t ExceptionCodeOf(int signal, int code) {
  for (const Translation& t : kTranslations) {
    if (t.signal == signal && (t.code == 0 || t.code == code)) return t.exception_code;
  }
  return 0;
}

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
  if (!t_translate) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
    return;
  }
  TranslateStructuredException(ExceptionCodeOf(signal, info->si_code));
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP}) sigaction(signal, &action, nullptr);
}

const wchar_t* TextOf(std::uint32_t code) {
  switch (code) {
    case 0x80000002u: return L"Structured exception: The thread attempts to read or write data that is misaligned on hardware that does not provide alignment. For example, 16-bit values must be aligned on 2-byte boundaries, 32-bit values on 4-byte boundaries, and so on.";
    case 0x80000003u: return L"Structured exception: A breakpoint is encountered.";
    case 0x80000004u: return L"Structured exception: A trace trap or other single instruction mechanism signals that one instruction is executed.";
    case 0xC0000005u: return L"Structured exception: The thread attempts to read from or write to a virtual address for which it does not have access.";
    case 0xC0000006u: return L"Structured exception: The thread tries to access a page that is not present, and the system is unable to load the page. For example, this exception might occur if a network connection is lost while running a program over a network.";
    case 0xC000001Du: return L"Structured exception: The thread tries to execute an invalid instruction.";
    case 0xC0000025u: return L"Structured exception: The thread attempts to continue execution after a non-continuable exception occurs.";
    case 0xC0000026u: return L"Structured exception: An exception handler returns an invalid disposition to the exception dispatcher. Programmers using a high-level language such as C should never encounter this exception.";
    case 0xC000008Cu: return L"Structured exception: The thread attempts to access an array element that is out of bounds, and the underlying hardware supports bounds checking.";
    case 0xC000008Du: return L"Structured exception: One of the operands in a floating point operation is denormal. A denormal value is one that is too small to represent as a standard floating point value.";
    case 0xC000008Eu: return L"Structured exception: The thread attempts to divide a floating point value by a floating point divisor of 0 (zero).";
    case 0xC000008Fu: return L"Structured exception: The result of a floating point operation cannot be represented exactly as a decimal fraction.";
    case 0xC0000090u: return L"Structured exception: A floating point exception that is not included in this list.";
    case 0xC0000091u: return L"Structured exception: The exponent of a floating point operation is greater than the magnitude allowed by the corresponding type.";
    case 0xC0000092u: return L"Structured exception: The stack has overflowed or underflowed, because of a floating point operation.";
    case 0xC0000093u: return L"Structured exception: The exponent of a floating point operation is less than the magnitude allowed by the corresponding type.";
    case 0xC0000094u: return L"Structured exception: The thread attempts to divide an integer value by an integer divisor of 0 (zero).";
    case 0xC0000095u: return L"Structured exception: The result of an integer operation causes a carry out of the most significant bit of the result.";
    case 0xC0000096u: return L"Structured exception: The thread attempts to execute an instruction with an operation that is not allowed in the current computer mode.";
    case 0xC00000FDu: return L"Structured exception: The thread uses up its stack.";
    default: return L"Unknown structured exception";
  }
}

}  // namespace

void InstallStructuredExceptionTranslator() {
  static std::once_flag once;
  std::call_once(once, InstallHandlers);
  t_translate = true;
}

void TranslateStructuredException(std::uint32_t exception_code) {
  throw Exception(TextOf(exception_code));
}
