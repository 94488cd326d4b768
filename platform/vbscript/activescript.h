// The script-host interfaces: how a host drives a script engine and how the
// engine calls back into the host's site.
//
// A host creates an engine by its language name (a ProgID such as
// "VBScript"), asks it for IActiveScriptParse, hands it a site
// (SetScriptSite), initialises the parser (InitNew), adds named items (the
// host's objects, fetched later through the site's GetItemInfo), parses
// texts (statements, run when the engine starts; or one expression,
// evaluated in the call) and starts the engine (SetScriptState
// SCRIPTSTATE_STARTED). Every error is reported to the site's OnScriptError
// with an IActiveScriptError that gives its EXCEPINFO and its 0-based line
// and column; a text that does not parse also makes ParseScriptText fail.
// Close releases the site and everything the engine holds.
#pragma once

#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/root.h"

namespace platform::com {

// This system's interface ids (the interfaces exist only within it).
// {9A3D7C40-5B1E-4F6A-8C21-6E0B4D2F7A11}
inline constexpr IID IID_IActiveScript{0x9A3D7C40, 0x5B1E, 0x4F6A, {0x8C, 0x21, 0x6E, 0x0B, 0x4D, 0x2F, 0x7A, 0x11}};
// {9A3D7C41-5B1E-4F6A-8C21-6E0B4D2F7A11}
inline constexpr IID IID_IActiveScriptParse{0x9A3D7C41, 0x5B1E, 0x4F6A, {0x8C, 0x21, 0x6E, 0x0B, 0x4D, 0x2F, 0x7A, 0x11}};
// {9A3D7C42-5B1E-4F6A-8C21-6E0B4D2F7A11}
inline constexpr IID IID_IActiveScriptSite{0x9A3D7C42, 0x5B1E, 0x4F6A, {0x8C, 0x21, 0x6E, 0x0B, 0x4D, 0x2F, 0x7A, 0x11}};
// {9A3D7C43-5B1E-4F6A-8C21-6E0B4D2F7A11}
inline constexpr IID IID_IActiveScriptError{0x9A3D7C43, 0x5B1E, 0x4F6A, {0x8C, 0x21, 0x6E, 0x0B, 0x4D, 0x2F, 0x7A, 0x11}};
// {9A3D7C44-5B1E-4F6A-8C21-6E0B4D2F7A11}
inline constexpr IID IID_IActiveScriptSiteDebug{0x9A3D7C44, 0x5B1E, 0x4F6A, {0x8C, 0x21, 0x6E, 0x0B, 0x4D, 0x2F, 0x7A, 0x11}};
// {00020401-0000-0000-C000-000000000046}
inline constexpr IID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The engine's class: {9A3D7C4F-5B1E-4F6A-8C21-6E0B4D2F7A11}
inline constexpr CLSID CLSID_VBScript{0x9A3D7C4F, 0x5B1E, 0x4F6A, {0x8C, 0x21, 0x6E, 0x0B, 0x4D, 0x2F, 0x7A, 0x11}};
inline constexpr const wchar_t* kVBScriptProgId = L"VBScript";

// The engine's in-process server: libktvbscript.so next to the running
// program. Register it once per root with RegisterServer(VBScriptServerPath()).
inline std::string VBScriptServerPath() { return platform::ExecutableDir() + "/libktvbscript.so"; }

enum SCRIPTSTATE : std::uint32_t {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};

enum SCRIPTTHREADSTATE : std::uint32_t { SCRIPTTHREADSTATE_NOTINSCRIPT = 0, SCRIPTTHREADSTATE_RUNNING = 1 };

using SCRIPTTHREADID = DWORD;
inline constexpr SCRIPTTHREADID SCRIPTTHREADID_CURRENT = 0xFFFFFFFFu;
inline constexpr SCRIPTTHREADID SCRIPTTHREADID_BASE = 0xFFFFFFFEu;
inline constexpr SCRIPTTHREADID SCRIPTTHREADID_ALL = 0xFFFFFFFDu;

// InterruptScriptThread flags: with RAISEEXCEPTION the given error reaches
// the site's OnScriptError when the script stops; without it the script
// just ends.
inline constexpr DWORD SCRIPTINTERRUPT_DEBUG = 0x1;
inline constexpr DWORD SCRIPTINTERRUPT_RAISEEXCEPTION = 0x2;

// AddNamedItem flags.
inline constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x02;
inline constexpr DWORD SCRIPTITEM_ISSOURCE = 0x04;
inline constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x08;
inline constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x40;
inline constexpr DWORD SCRIPTITEM_NOCODE = 0x400;

// GetItemInfo masks.
inline constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x01;
inline constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x02;

// ParseScriptText flags.
inline constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x02;
inline constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x20;
inline constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x40;

// What ParseScriptText returns for a text that does not parse (after the
// error went to the site's OnScriptError).
inline constexpr HRESULT OLESCRIPT_E_SYNTAX = static_cast<HRESULT>(0x80020101);

class IActiveScriptError : public IUnknown {
 public:
  // The error's details; the caller owns the strings.
  virtual HRESULT GetExceptionInfo(EXCEPINFO* info) = 0;
  // The source context, 0-based line and 0-based column of the error.
  virtual HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* column) = 0;
  virtual HRESULT GetSourceLineText(BSTR* text) = 0;

 protected:
  ~IActiveScriptError() = default;
};

class IActiveScriptSite : public IUnknown {
 public:
  virtual HRESULT GetLCID(LCID* lcid) = 0;
  virtual HRESULT GetItemInfo(const OLECHAR* name, DWORD mask, IUnknown** item, ITypeInfo** type_info) = 0;
  virtual HRESULT GetDocVersionString(BSTR* version) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* info) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};

// Debugger hooks a site may offer; no engine of this system calls them.
class IDebugDocumentContext;
class IDebugApplication;
class IDebugApplicationNode;

class IActiveScriptSiteDebug : public IUnknown {
 public:
  virtual HRESULT GetDocumentContextFromPosition(DWORD context, ULONG offset, ULONG length,
                                                 IDebugDocumentContext** document) = 0;
  virtual HRESULT GetApplication(IDebugApplication** application) = 0;
  virtual HRESULT GetRootApplicationNode(IDebugApplicationNode** node) = 0;
  virtual HRESULT OnScriptErrorDebug(IActiveScriptError* error, bool* enter_debugger,
                                     bool* call_on_script_error_when_continuing) = 0;

 protected:
  ~IActiveScriptSiteDebug() = default;
};

class IActiveScript : public IUnknown {
 public:
  virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
  virtual HRESULT GetScriptSite(REFIID iid, void** object) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(const OLECHAR* name, DWORD flags) = 0;
  virtual HRESULT AddTypeLib(const GUID& libid, DWORD major, DWORD minor, DWORD flags) = 0;
  virtual HRESULT GetScriptDispatch(const OLECHAR* item_name, IDispatch** dispatch) = 0;
  virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadID(DWORD win32_thread_id, SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) = 0;
  // Stops the running script at its next statement or loop turn ("User
  // interrupt occurred", past On Error Resume Next); callable from any
  // thread while the engine lives. The script stays stopped: later texts end
  // at once too. ParseScriptText of a stopped text returns E_ABORT.
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* info, DWORD flags) = 0;
  virtual HRESULT Clone(IActiveScript** clone) = 0;

 protected:
  ~IActiveScript() = default;
};

class IActiveScriptParse : public IUnknown {
 public:
  virtual HRESULT InitNew() = 0;
  virtual HRESULT AddScriptlet(const OLECHAR* default_name, const OLECHAR* code,
                               const OLECHAR* item_name, const OLECHAR* subitem_name,
                               const OLECHAR* event_name, const OLECHAR* delimiter,
                               ULONG_PTR source_context, ULONG starting_line, DWORD flags,
                               BSTR* name, EXCEPINFO* info) = 0;
  // Parses code; with SCRIPTTEXT_ISEXPRESSION evaluates it into *result.
  virtual HRESULT ParseScriptText(const OLECHAR* code, const OLECHAR* item_name, IUnknown* context,
                                  const OLECHAR* delimiter, ULONG_PTR source_context,
                                  ULONG starting_line, DWORD flags, VARIANT* result,
                                  EXCEPINFO* info) = 0;

 protected:
  ~IActiveScriptParse() = default;
};

}  // namespace platform::com
