/*
 * Hosts one script text in an Active Scripting engine, with the job exposed as a global named
 * item. Run creates the engine from the language's ProgID, attaches this site, registers the item,
 * parses the text (as an expression when a result is wanted) and starts the engine. The engine
 * calls back into GetItemInfo for the job and into OnScriptError to record the failing position
 * and exception details, which Run turns into Exception text. Interrupt may arrive from another
 * thread, such as a service stop, and reaches the engine through running_ under interrupt_mutex_.
 * The object counts its references and deletes itself at zero.
 */
#include "common/scriptsite.h"

#include "common/exception.h"
#include "common/jobstop.h"
#include "common/stringtools.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"

namespace com = platform::com;
using com::HRESULT;
using win::FAILED;
using win::SUCCEEDED;

namespace {

constexpr const wchar_t* kFile = L"scriptsite";
// The source lines the setup failures name.
constexpr unsigned kLineCreate = 118;
constexpr unsigned kLineSetSite = 127;
constexpr unsigned kLineInitNew = 131;
constexpr unsigned kLineAllocate = 136;
constexpr unsigned kLineAddItem = 142;
constexpr unsigned kLineStart = 161;

// The item name under which the job is visible, and its flags
// (SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS).
constexpr const wchar_t* kJobItem = L"JobInfo";
// With GLOBALMEMBERS, the job's members can be called without writing the JobInfo prefix.
constexpr com::DWORD kJobItemFlags = com::SCRIPTITEM_ISVISIBLE | com::SCRIPTITEM_GLOBALMEMBERS;

constexpr const wchar_t* kStopped = L"The script was stopped before its end.";

// Closes and releases the engine however the run ends.
struct EngineHolder {
  com::ComPtr<com::IActiveScript> engine;
  com::ComPtr<com::IActiveScriptParse> parser;
  ~EngineHolder() {
    // The parser is reset first, and Close runs only when an engine was created; both ComPtr
    // members release after the body.
    parser.Reset();
    if (engine) engine->Close();
  }
};

}  // namespace

// The object must be on the heap, since Release ends with delete this.
ScriptSite* ScriptSite::Create() { return new ScriptSite(); }

// Frees any strings left in the last recorded exception info.
ScriptSite::~ScriptSite() { com::ClearExcepInfo(&error_info_); }

void ScriptSite::Run(const std::wstring& script, const std::wstring& language, Ijob* job,
                     com::VARIANT* result, bool parse_only) {
  // The error fields are reset so an earlier run's position is not reported again. interrupted_ is
  // not reset, so once set it stops every later run.
  error_context_ = 0;
  error_line_ = 0;
  error_column_ = 0;
  job_ = job;

  EngineHolder holder;
  com::CLSID clsid;
  // Each step runs only if the previous one succeeded, so the single FAILED check covers an
  // unknown language, a failed creation and a missing parse interface.
  HRESULT hr = com::CLSIDFromProgID(language, &clsid);
  if (SUCCEEDED(hr)) {
    hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IActiveScript,
                               holder.engine.PutVoid());
  }
  // An engine without a parser cannot run text: it counts as none.
  if (SUCCEEDED(hr)) hr = holder.engine.As(com::IID_IActiveScriptParse, &holder.parser);
  if (FAILED(hr)) throw Exception(L"Failed to create script engine", kLineCreate, kFile);

  if (FAILED(holder.engine->SetScriptSite(this))) {
    throw Exception(L"Failed to set script site", kLineSetSite, kFile);
  }
  // Interrupt reaches the engine while it runs; one that came first stops
  // it before it starts.
  struct Running {
    ScriptSite& site;
    Running(ScriptSite& s, com::IActiveScript* engine) : site(s) {
      std::lock_guard<std::mutex> lock(site.interrupt_mutex_);
      site.running_ = engine;
      // Setting running_ and testing interrupted_ under one lock means an Interrupt either finds
      // the engine or has already set the flag tested here.
      if (site.interrupted_) engine->InterruptScriptThread(com::SCRIPTTHREADID_ALL, nullptr, 0);
    }
    ~Running() {
      std::lock_guard<std::mutex> lock(site.interrupt_mutex_);
      // Running is declared after holder, so it is destroyed first and running_ is cleared before
      // the engine is closed.
      site.running_ = nullptr;
    }
  } running(*this, holder.engine.Get());
  // A stop of the service stops the script too (it may never end by itself).
  JobStop::Interruptible stop([this] { Interrupt(); });
  if (FAILED(holder.parser->InitNew())) {
    throw Exception(L"Failed to initialise script parser", kLineInitNew, kFile);
  }
  const com::Bstr text(script);
  // A null BSTR means the allocation failed; E_OUTOFMEMORY is passed as the error number.
  if (text.IsNull()) throw Exception(static_cast<std::uint32_t>(win::E_OUTOFMEMORY), kLineAllocate, kFile);
  com::EXCEPINFO info{};
  struct InfoCleaner {
    com::EXCEPINFO& info;
    // Clears whatever the engine placed in info on every exit; messages are built from
    // OnScriptError's record, not from info.
    ~InfoCleaner() { com::ClearExcepInfo(&info); }
  } cleaner{info};

  if (FAILED(holder.engine->AddNamedItem(kJobItem, kJobItemFlags))) {
    throw Exception(L"Unable to add named items to script engine", kLineAddItem, kFile);
  }
  // With a result pointer, the text is parsed as an expression whose value goes to result;
  // otherwise it is parsed as statements.
  const DWORD flags = result ? com::SCRIPTTEXT_ISEXPRESSION : 0;
  hr = holder.parser->ParseScriptText(text.Get(), nullptr, nullptr, nullptr, 0, 0, flags, result, &info);
  // Interruption is tested before the parse result, so a stopped script reports kStopped rather
  // than a parse error.
  if (Interrupted()) throw Exception(kStopped);
  if (FAILED(hr)) {
    // These are the values OnScriptError left, already 1-based. If the engine failed without
    // calling it, both are still 0.
    throw Exception(L"Error at line " + UnsignedToString(error_line_) + L" column " +
                    UnsignedToString(error_column_));
  }
  if (parse_only) return;

  if (FAILED(holder.engine->SetScriptState(com::SCRIPTSTATE_STARTED))) {
    throw Exception(L"Unable to start script", kLineStart, kFile);
  }
  if (Interrupted()) throw Exception(kStopped);
  // error_line_ is nonzero only after OnScriptError, since it adds one to the engine's 0-based
  // line.
  if (error_line_ != 0) {
    throw Exception(L"Script runtime error in line: " + UnsignedToString(error_line_) + L" column: " +
                    UnsignedToString(error_column_) + L"\r\n" + com::BstrToWString(error_info_.bstrSource) +
                    L"\r\n" + com::BstrToWString(error_info_.bstrDescription) + L"\r\n");
  }
}

void ScriptSite::Interrupt() {
  std::lock_guard<std::mutex> lock(interrupt_mutex_);
  interrupted_ = true;
  // The flag is set even with no engine running, so a Run that starts later is stopped on entry.
  if (running_) running_->InterruptScriptThread(com::SCRIPTTHREADID_ALL, nullptr, 0);
}

bool ScriptSite::Interrupted() {
  std::lock_guard<std::mutex> lock(interrupt_mutex_);
  return interrupted_;
}

// ---- IUnknown ----

HRESULT ScriptSite::QueryInterface(com::REFIID iid, void** object) {
  // IUnknown maps to the IActiveScriptSite base, so every IUnknown request returns the same
  // identity pointer.
  if (!object) return win::E_POINTER;
  if (iid == com::IID_IUnknown || iid == com::IID_IActiveScriptSite) {
    *object = static_cast<com::IActiveScriptSite*>(this);
  } else if (iid == com::IID_IActiveScriptSiteDebug) {
    *object = static_cast<com::IActiveScriptSiteDebug*>(this);
  } else {
    *object = nullptr;
    return win::E_NOINTERFACE;
  }
  // Each interface handed out is counted, as COM requires.
  AddRef();
  return com::S_OK;
}

com::ULONG ScriptSite::AddRef() { return ++refs_; }

com::ULONG ScriptSite::Release() {
  const com::ULONG count = --refs_;
  // The count is copied before the delete, since refs_ no longer exists afterwards.
  if (count == 0) delete this;
  return count;
}

// ---- IActiveScriptSite ----

HRESULT ScriptSite::GetLCID(com::LCID*) { return win::E_NOTIMPL; }

HRESULT ScriptSite::GetItemInfo(const com::OLECHAR*, DWORD mask, com::IUnknown** item,
                                com::ITypeInfo** type_info) {
  // Every named item is the job object.
  if (!job_) return win::E_FAIL;
  // The IUnknown request is answered first; when the mask asks for both, type_info is left unset.
  if (mask & com::SCRIPTINFO_IUNKNOWN) {
    if (!item) return win::E_POINTER;
    return job_->QueryInterface(com::IID_IUnknown, reinterpret_cast<void**>(item));
  }
  if (mask & com::SCRIPTINFO_ITYPEINFO) {
    if (!type_info) return win::E_POINTER;
    return job_->QueryInterface(com::IID_ITypeInfo, reinterpret_cast<void**>(type_info));
  }
  return win::E_FAIL;
}

HRESULT ScriptSite::GetDocVersionString(com::BSTR*) { return win::E_NOTIMPL; }

HRESULT ScriptSite::OnScriptTerminate(const com::VARIANT*, const com::EXCEPINFO*) { return com::S_OK; }

HRESULT ScriptSite::OnStateChange(com::SCRIPTSTATE) { return com::S_OK; }

HRESULT ScriptSite::OnScriptError(com::IActiveScriptError* error) {
  if (!error) return win::E_POINTER;
  DWORD context = 0;
  com::ULONG line = 0;
  com::LONG column = 0;
  // The results of the two error calls are not checked; on failure the zero starting values stand.
  error->GetSourcePosition(&context, &line, &column);
  error_context_ = context;
  error_line_ = line;
  error_column_ = static_cast<std::uint32_t>(column);
  // Earlier exception strings are freed before new ones are written in, so repeated errors do not
  // accumulate them.
  com::ClearExcepInfo(&error_info_);
  error->GetExceptionInfo(&error_info_);
  ++error_line_;
  ++error_column_;
  return com::S_OK;
}

HRESULT ScriptSite::OnEnterScript() { return com::S_OK; }

HRESULT ScriptSite::OnLeaveScript() { return com::S_OK; }

// ---- IActiveScriptSiteDebug ----

HRESULT ScriptSite::GetDocumentContextFromPosition(DWORD, com::ULONG, com::ULONG,
                                                   com::IDebugDocumentContext**) {
  return win::E_NOTIMPL;
}

HRESULT ScriptSite::GetApplication(com::IDebugApplication**) { return win::E_FAIL; }

HRESULT ScriptSite::GetRootApplicationNode(com::IDebugApplicationNode**) { return win::E_NOTIMPL; }

HRESULT ScriptSite::OnScriptErrorDebug(com::IActiveScriptError*, bool* enter_debugger, bool*) {
  // The debugger is always declined.
  if (enter_debugger) *enter_debugger = false;
  return com::S_OK;
}
