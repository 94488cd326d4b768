// ScriptSite: runs script text in a script engine chosen by its language name
// (a ProgID such as "VBScript"), with the job object visible to the script as
// the named item "JobInfo" whose properties are also global names.
//
//   platform::com::ComPtr<ScriptSite> site(ScriptSite::Create());
//   site->Run(code, L"VBScript", job, nullptr, false);   // statements
//   site->Run(L"TotalPages > 1", L"VBScript", job, &result, false);  // expression
//
// Run raises Exception: the fixed texts of a failed engine setup (with line
// and file "scriptsite"), "Error at line L column C" for a text that does not
// parse (or an expression that fails), and "Script runtime error in line: L
// column: C" + CR LF + source + CR LF + description + CR LF for a statement
// that fails while running; lines and columns count from 1. With parse only
// the text is checked and nothing of it runs.
//
// The caller's thread must be in a COM apartment, and the engine's server
// registered in the state root (platform/vbscript/activescript.h). One site
// per run; the site lives on the calling thread.
//
// Interrupt, from any other thread, stops the run: the engine ends the script
// at its next statement or loop turn and Run raises Exception "The script was
// stopped before its end." A run that starts after Interrupt stops before its
// first statement. A stop of the service (common/jobstop.h) interrupts the
// run the same way.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "ktjob/ijob.h"
#include "platform/com/dispatch.h"
#include "platform/vbscript/activescript.h"

class ScriptSite final : public platform::com::IActiveScriptSite,
                         public platform::com::IActiveScriptSiteDebug {
 public:
  using HRESULT = platform::com::HRESULT;
  using ULONG = platform::com::ULONG;
  using DWORD = platform::com::DWORD;

  // A new site with reference count 0: AddRef it before use.
  static ScriptSite* Create();

  // Runs (or, with parse_only, only parses) script in the engine of
  // language. With a result the text is one expression, evaluated into
  // *result (which the caller clears). job may be null: the script then has
  // no "JobInfo". The job is not reference-counted by the site; the caller
  // keeps it alive for the run.
  void Run(const std::wstring& script, const std::wstring& language, Ijob* job,
           platform::com::VARIANT* result, bool parse_only);

  // Any thread; see above. The caller keeps the site alive for the call.
  void Interrupt();

  // ---- IUnknown ----
  HRESULT QueryInterface(platform::com::REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ---- IActiveScriptSite ----
  HRESULT GetLCID(platform::com::LCID* lcid) override;
  HRESULT GetItemInfo(const platform::com::OLECHAR* name, DWORD mask, platform::com::IUnknown** item,
                      platform::com::ITypeInfo** type_info) override;
  HRESULT GetDocVersionString(platform::com::BSTR* version) override;
  HRESULT OnScriptTerminate(const platform::com::VARIANT* result,
                            const platform::com::EXCEPINFO* info) override;
  HRESULT OnStateChange(platform::com::SCRIPTSTATE state) override;
  HRESULT OnScriptError(platform::com::IActiveScriptError* error) override;
  HRESULT OnEnterScript() override;
  HRESULT OnLeaveScript() override;

  // ---- IActiveScriptSiteDebug ----
  HRESULT GetDocumentContextFromPosition(DWORD context, ULONG offset, ULONG length,
                                         platform::com::IDebugDocumentContext** document) override;
  HRESULT GetApplication(platform::com::IDebugApplication** application) override;
  HRESULT GetRootApplicationNode(platform::com::IDebugApplicationNode** node) override;
  HRESULT OnScriptErrorDebug(platform::com::IActiveScriptError* error, bool* enter_debugger,
                             bool* call_on_script_error_when_continuing) override;

 private:
  ScriptSite() = default;
  ~ScriptSite();
  bool Interrupted();

  // Not interlocked: the site lives in one single-threaded apartment.
  std::uint32_t refs_ = 0;
  std::uint32_t error_context_ = 0;
  std::uint32_t error_line_ = 0;    // 1-based; 0 when no error was reported
  std::uint32_t error_column_ = 0;  // 1-based
  Ijob* job_ = nullptr;
  platform::com::EXCEPINFO error_info_{};

  std::mutex interrupt_mutex_;  // guards the two below
  bool interrupted_ = false;
  platform::com::IActiveScript* running_ = nullptr;  // the engine of the run, while it runs
};
