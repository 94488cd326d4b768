/*
 * Implements the scripting engine's COM object, which exposes IActiveScript and IActiveScriptParse
 * over one Engine. SetScriptSite or InitNew calls Initialise, which builds the Engine and gives it
 * two callbacks: one resolves named items through the site, and one creates objects by ProgID.
 * ParseScriptText passes code or expressions to the Engine, and SetScriptState with STARTED or
 * CONNECTED runs the script. Close drops the Engine and the site. All script work runs through
 * Guarded, which brackets it with the site's enter and leave calls and turns thrown errors into
 * OnScriptError reports. InterruptScriptThread may come from another thread, so it shares a mutex
 * with every step that replaces engine_.
 */
#include "platform/vbscript/script_engine.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/vbscript/activescript.h"
#include "platform/vbscript/com_bridge.h"
#include "platform/vbscript/engine.h"

namespace vbs {

namespace com = platform::com;
using com::HRESULT;
using win::SUCCEEDED;
using win::FAILED;

namespace {

// The constructor increments this and the destructor decrements it, so it counts the ScriptEngine
// objects alive; LiveScriptEngines reads it, and the atomic keeps updates from different threads
// from racing.
std::atomic<long> live_engines{0};

// What the site learns of one error.
class ScriptErrorObject final : public ComObject<com::IActiveScriptError, com::IID_IActiveScriptError> {
 public:
  // Keeps its own copy of the error and of the source context that was passed to Guarded, and
  // Report makes a new one for each error it sends to the site.
  ScriptErrorObject(ScriptError error, com::DWORD context) : error_(std::move(error)), context_(context) {}

  HRESULT GetExceptionInfo(com::EXCEPINFO* info) override {
    if (!info) return win::E_POINTER;
    ToExcepInfo(error_, info);
    return com::S_OK;
  }
  HRESULT GetSourcePosition(com::DWORD* context, com::ULONG* line, com::LONG* column) override {
    if (context) *context = context_;
    // A negative line or column is reported as 0; without the clamp, a line of -1 cast to ULONG
    // would wrap to a huge value.
    if (line) *line = static_cast<com::ULONG>(std::max(error_.line, 0));
    if (column) *column = std::max(error_.column, 0);
    return com::S_OK;
  }
  // No source text is kept, so this always fails and sets a non-null out-pointer to null.
  HRESULT GetSourceLineText(com::BSTR* text) override {
    if (text) *text = nullptr;
    return win::E_FAIL;
  }

 private:
  ScriptError error_;
  com::DWORD context_;
};

// The reference count comes from CountedObject, and FindInterface hands out both interfaces from
// this one object, so they share one count.
class ScriptEngine final : public com::CountedObject<com::IActiveScript, com::IActiveScriptParse> {
 public:
  ScriptEngine() { ++live_engines; }
  ~ScriptEngine() override { --live_engines; }

  // ---- IUnknown (shared by both interfaces) ----
  void* FindInterface(com::REFIID iid) override {
    if (iid == com::IID_IActiveScript) return static_cast<com::IActiveScript*>(this);
    if (iid == com::IID_IActiveScriptParse) return static_cast<com::IActiveScriptParse*>(this);
    return nullptr;
  }

  // ---- IActiveScript ----
  HRESULT SetScriptSite(com::IActiveScriptSite* site) override {
    if (!site) return win::E_POINTER;
    // A second site is refused while one is held; Close resets site_, after which a new one may be
    // set.
    if (site_) return win::E_UNEXPECTED;
    site_ = com::ComPtr<com::IActiveScriptSite>(site);
    // site_ is set before Initialise so that its change to INITIALIZED reaches this site.
    Initialise();
    return com::S_OK;
  }
  HRESULT GetScriptSite(com::REFIID iid, void** out) override {
    if (!out) return win::E_POINTER;
    *out = nullptr;
    // With no site there is nothing to query, so the call returns S_FALSE and *out stays null.
    if (!site_) return win::S_FALSE;
    return site_->QueryInterface(iid, out);
  }
  HRESULT SetScriptState(com::SCRIPTSTATE state) override {
    // Nothing changes state after Close or before Initialise has built an engine.
    if (state_ == com::SCRIPTSTATE_CLOSED || !engine_) return win::E_UNEXPECTED;
    if (state == com::SCRIPTSTATE_STARTED || state == com::SCRIPTSTATE_CONNECTED) {
      // The site hears the new state before the script runs; context 0 and no EXCEPINFO mean any
      // run-time error reaches only the site.
      ChangeState(state);
      // An error of the running script goes to the site; starting itself
      // succeeded.
      Guarded([&] { engine_->Start(); }, 0);
      return com::S_OK;
    }
    // These states are recorded and announced only: the engine is neither reset nor rebuilt.
    if (state == com::SCRIPTSTATE_INITIALIZED || state == com::SCRIPTSTATE_UNINITIALIZED) {
      ChangeState(state);
      return com::S_OK;
    }
    if (state == com::SCRIPTSTATE_CLOSED) return Close();
    return win::E_INVALIDARG;
  }
  HRESULT GetScriptState(com::SCRIPTSTATE* state) override {
    if (!state) return win::E_POINTER;
    *state = state_;
    return com::S_OK;
  }
  HRESULT Close() override {
    {
      std::lock_guard<std::mutex> lock(interrupt_mutex_);
      // engine_ is reset under the mutex so that a concurrent InterruptScriptThread cannot call
      // Interrupt on an engine being destroyed.
      engine_.reset();
    }
    // The site hears CLOSED before it is released on the next line.
    ChangeState(com::SCRIPTSTATE_CLOSED);
    site_.Reset();
    return com::S_OK;
  }
  HRESULT AddNamedItem(const com::OLECHAR* name, com::DWORD flags) override {
    if (!name) return win::E_POINTER;
    if (!engine_) return win::E_UNEXPECTED;
    // Items that are neither visible nor global-members are accepted but never reach the engine;
    // the second argument is true only when SCRIPTITEM_GLOBALMEMBERS is set.
    if (flags & (com::SCRIPTITEM_ISVISIBLE | com::SCRIPTITEM_GLOBALMEMBERS)) {
      engine_->AddNamedItem(name, (flags & com::SCRIPTITEM_GLOBALMEMBERS) != 0);
    }
    return com::S_OK;
  }
  HRESULT AddTypeLib(const com::GUID&, com::DWORD, com::DWORD, com::DWORD) override { return win::E_NOTIMPL; }
  HRESULT GetScriptDispatch(const com::OLECHAR*, com::IDispatch** out) override {
    if (out) *out = nullptr;
    return win::E_NOTIMPL;
  }
  // Every thread id is reported as 0, and GetScriptThreadState always reports NOTINSCRIPT.
  HRESULT GetCurrentScriptThreadID(com::SCRIPTTHREADID* id) override {
    if (id) *id = 0;
    return com::S_OK;
  }
  HRESULT GetScriptThreadID(com::DWORD, com::SCRIPTTHREADID* id) override {
    if (id) *id = 0;
    return com::S_OK;
  }
  HRESULT GetScriptThreadState(com::SCRIPTTHREADID, com::SCRIPTTHREADSTATE* state) override {
    if (state) *state = com::SCRIPTTHREADSTATE_NOTINSCRIPT;
    return com::S_OK;
  }
  HRESULT InterruptScriptThread(com::SCRIPTTHREADID, const com::EXCEPINFO* info,
                                com::DWORD flags) override {
    // An error is recorded only when RAISEEXCEPTION is set and info is non-null; otherwise the
    // interrupt stops the script and Guarded reports nothing to the site.
    if ((flags & com::SCRIPTINTERRUPT_RAISEEXCEPTION) && info) {
      std::lock_guard<std::mutex> lock(interrupt_mutex_);
      ScriptError error;
      error.source = info->bstrSource ? com::BstrToWString(info->bstrSource) : kRuntimeSource;
      error.description = info->bstrDescription ? com::BstrToWString(info->bstrDescription) : L"";
      const auto scode = static_cast<std::uint32_t>(info->scode);
      // When the top 16 bits of scode equal 0x800A, only the low 16 bits are kept (0x800A0035
      // becomes 53); any other scode is stored whole as a signed number, e.g. 0x80004005 becomes
      // negative.
      error.number = (scode & 0xFFFF0000u) == 0x800A0000u ? static_cast<std::int32_t>(scode & 0xFFFF)
                                                        : static_cast<std::int32_t>(scode);
      interrupt_error_ = std::move(error);
      raise_on_interrupt_ = true;
    }
    // The flag is set even when no engine exists yet, so that Initialise can apply it to the
    // engine it builds later.
    std::lock_guard<std::mutex> lock(interrupt_mutex_);
    interrupt_requested_ = true;
    if (engine_) engine_->Interrupt();
    return com::S_OK;
  }
  HRESULT Clone(com::IActiveScript** out) override {
    if (out) *out = nullptr;
    return win::E_NOTIMPL;
  }

  // ---- IActiveScriptParse ----
  HRESULT InitNew() override {
    // The engine is built only if SetScriptSite has not built one already; without a site, the
    // state change is recorded but nobody hears it.
    if (!engine_) Initialise();
    return com::S_OK;
  }
  HRESULT AddScriptlet(const com::OLECHAR*, const com::OLECHAR*, const com::OLECHAR*, const com::OLECHAR*,
                       const com::OLECHAR*, const com::OLECHAR*, com::ULONG_PTR, com::ULONG, com::DWORD,
                       com::BSTR* name, com::EXCEPINFO*) override {
    if (name) *name = nullptr;
    return win::E_NOTIMPL;
  }
  HRESULT ParseScriptText(const com::OLECHAR* code, const com::OLECHAR*, com::IUnknown*,
                          const com::OLECHAR*, com::ULONG_PTR source_context, com::ULONG starting_line,
                          com::DWORD flags, com::VARIANT* result, com::EXCEPINFO* info) override {
    if (!engine_) return win::E_UNEXPECTED;
    // Cleared so that the result below reflects only this call's work.
    interrupted_ = false;
    const std::wstring text = code ? code : L"";
    const int first = static_cast<int>(starting_line);
    bool ok;
    // An expression's value is written to the VARIANT only when the caller passed one; statements
    // go to AddCode instead.
    if (flags & com::SCRIPTTEXT_ISEXPRESSION) {
      ok = Guarded([&] {
        Value v = engine_->Evaluate(text, first);
        if (result) ToVariant(v, result);
      }, static_cast<com::DWORD>(source_context), info);
    } else {
      ok = Guarded([&] { engine_->AddCode(text, first); }, static_cast<com::DWORD>(source_context), info);
    }
    // An interrupt gives E_ABORT. Every other failure, including a run-time error, gives
    // OLESCRIPT_E_SYNTAX.
    return ok ? com::S_OK : interrupted_ ? win::E_ABORT : com::OLESCRIPT_E_SYNTAX;
  }

 private:
  void Initialise() {
    {
      std::lock_guard<std::mutex> lock(interrupt_mutex_);
      // The engine is built under the mutex, so InterruptScriptThread sees either no engine or a
      // complete one.
      engine_ = std::make_unique<Engine>();
      // An interrupt that came before the engine stops it from the start.
      if (interrupt_requested_) engine_->Interrupt();
    }
    // Asks the site for the item's IUnknown, then for its IDispatch, and wraps that; any failure
    // returns null, which leaves the name unresolved.
    engine_->SetItemResolver([this](const std::wstring& name) -> ObjectPtr {
      if (!site_) return nullptr;
      com::IUnknown* unknown = nullptr;
      if (FAILED(site_->GetItemInfo(name.c_str(), com::SCRIPTINFO_IUNKNOWN, &unknown, nullptr)) || !unknown) {
        return nullptr;
      }
      // Adopt takes over the reference that GetItemInfo returned, so it is released when held goes
      // out of scope.
      com::ComPtr<com::IUnknown> held = com::ComPtr<com::IUnknown>::Adopt(unknown);
      com::ComPtr<com::IDispatch> dispatch;
      if (FAILED(held->QueryInterface(com::IID_IDispatch, dispatch.PutVoid()))) return nullptr;
      return WrapDispatch(dispatch.Get());
    });
    engine_->SetObjectFactory([](const std::wstring& progid) -> ObjectPtr {
      // The engine runs on its host's thread, inside the host's apartment;
      // this module keeps its own copy of the apartment state, so it enters
      // it too.
      com::Apartment apartment;
      // The apartment is held for the duration of this callback, covering the creation and the
      // wrapping.
      com::ComPtr<com::IDispatch> object;
      if (FAILED(com::CreateObject(progid, com::IID_IDispatch, object.PutVoid()))) return nullptr;
      return WrapDispatch(object.Get());
    });
    ChangeState(com::SCRIPTSTATE_INITIALIZED);
  }

  void ChangeState(com::SCRIPTSTATE state) {
    // The state is recorded before the site is told, so a site that calls GetScriptState from
    // OnStateChange sees the new value.
    state_ = state;
    if (site_) site_->OnStateChange(state);
  }

  // Runs script work; an error goes to the site (and into info). False when
  // there was one.
  template <typename F>
  bool Guarded(F&& work, com::DWORD context, com::EXCEPINFO* info = nullptr) {
    // Every path, the interrupted one included, calls OnLeaveScript once for this OnEnterScript.
    if (site_) site_->OnEnterScript();
    ScriptError error;
    bool failed = false;
    try {
      work();
    } catch (const ScriptError& e) {
      error = e;
      failed = true;
      bool raise = false;
      // A kUserInterrupt counts as a host interrupt only when InterruptScriptThread asked for one;
      // otherwise it is reported like any other error.
      if (e.number == kUserInterrupt && InterruptRequested(&error, &raise)) {
        // The host asked for it: the site hears of it only when the host
        // gave the error to raise.
        interrupted_ = true;
        if (site_) site_->OnLeaveScript();
        if (raise) Report(error, context, info);
        return false;
      }
    } catch (const std::bad_alloc&) {
      // Memory failure becomes kOutOfMemory, and any other foreign exception becomes error 51,
      // both with line and column 0.
      error = ScriptError{kOutOfMemory, ErrorDescription(kOutOfMemory), kRuntimeSource, 0, 0};
      failed = true;
    } catch (...) {
      error = ScriptError{51, ErrorDescription(51), kRuntimeSource, 0, 0};
      failed = true;
    }
    if (site_) site_->OnLeaveScript();
    if (failed) Report(error, context, info);
    return !failed;
  }

  void Report(const ScriptError& error, com::DWORD context, com::EXCEPINFO* info) {
    if (info) {
      // info is cleared first, so the strings left from an earlier fill are freed before new ones
      // are written.
      com::ClearExcepInfo(info);
      ToExcepInfo(error, info);
    }
    if (!site_) return;
    // Adopt takes the object's initial reference, which is released once OnScriptError returns; a
    // site that keeps the error must add its own reference.
    const auto held =
        com::ComPtr<com::IActiveScriptError>::Adopt(new ScriptErrorObject(error, context));
    site_->OnScriptError(held.Get());
  }

  // Whether InterruptScriptThread stopped the script. *raise: the host gave
  // an error to raise, which then takes the place of *error's number and texts.
  bool InterruptRequested(ScriptError* error, bool* raise) {
    std::lock_guard<std::mutex> lock(interrupt_mutex_);
    if (!interrupt_requested_) return false;
    *raise = raise_on_interrupt_;
    // Only the number, source and description are replaced; the line and column stay those of the
    // thrown error.
    if (raise_on_interrupt_) {
      error->number = interrupt_error_.number;
      error->source = interrupt_error_.source;
      error->description = interrupt_error_.description;
    }
    return true;
  }

  com::ComPtr<com::IActiveScriptSite> site_;
  std::unique_ptr<Engine> engine_;
  // InterruptScriptThread comes from any thread: it holds this while it
  // reaches engine_, which Close and Initialise change under it too.
  std::mutex interrupt_mutex_;
  // InterruptScriptThread sets this flag; Initialise and InterruptRequested read it. Every one of
  // these accesses holds interrupt_mutex_.
  bool interrupt_requested_ = false;
  bool raise_on_interrupt_ = false;
  ScriptError interrupt_error_;
  bool interrupted_ = false;  // the last guarded work was interrupted
  // Starts as UNINITIALIZED, moves to INITIALIZED in Initialise, and ChangeState sets every later
  // state.
  com::SCRIPTSTATE state_ = com::SCRIPTSTATE_UNINITIALIZED;
};

}  // namespace

HRESULT CreateScriptEngine(com::IUnknown* outer, com::REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  // Aggregation is refused: outer must be null.
  if (outer) return win::CLASS_E_NOAGGREGATION;
  ScriptEngine* engine = new (std::nothrow) ScriptEngine();
  if (!engine) return win::E_OUTOFMEMORY;
  // The creator's reference, which the object starts with, goes once the
  // caller has its own.
  HRESULT hr = engine->QueryInterface(iid, object);
  // If iid is not supported, the creator's reference is the only one, so this Release destroys the
  // object and hr carries the failure.
  engine->Release();
  return hr;
}

long LiveScriptEngines() { return live_engines.load(); }

}  // namespace vbs
