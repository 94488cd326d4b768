// Cjob: the job object of the in-process server ktjob, coclass "job".
//
// A plain property bag: each get returns what the last put stored, nothing
// is validated, computed, persisted or shared between objects. Text fields
// each own their BSTR; a new object holds empty (not null) strings. The
// object answers QueryInterface for IUnknown, Ijob, IDispatch and the
// service's IJobOrigin (not reachable by name) only, and can be created
// aggregated. It keeps no locks: each object is used from the
// thread that created it; only the module's lock count (module.h) is shared.
#pragma once

#include <atomic>

#include "ktjob/ijob.h"
#include "ktjob/ijoborigin.h"
#include "ktjob/ilog.h"

class Cjob final : public Ijob, public IJobOrigin {
 public:
  using IUnknown = platform::com::IUnknown;
  using REFIID = platform::com::REFIID;
  using ULONG = platform::com::ULONG;
  using UINT = platform::com::UINT;
  using LCID = platform::com::LCID;
  using DISPID = platform::com::DISPID;
  using WORD = platform::com::WORD;
  using OLECHAR = platform::com::OLECHAR;
  using VARIANT = platform::com::VARIANT;
  using DISPPARAMS = platform::com::DISPPARAMS;
  using EXCEPINFO = platform::com::EXCEPINFO;
  using ITypeInfo = platform::com::ITypeInfo;
  using HRESULT = platform::com::HRESULT;
  using LONG = platform::com::LONG;

  // Creates an object with its defaults and asks it for iid. With an outer
  // object iid must be IID_IUnknown (else CLASS_E_NOAGGREGATION) and the
  // result is the inner, non-delegating IUnknown.
  static HRESULT Create(IUnknown* outer, REFIID iid, void** object);

  // IUnknown: delegates to the outer object when aggregated.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch over the member table; SetLogger is not reachable by name.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid,
                        DISPID* dispids) override;
  HRESULT Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) override;

  // Ijob
  HRESULT get_SerialNumber(LONG* pVal) override;
  HRESULT put_SerialNumber(LONG newVal) override;
  HRESULT get_Size(LONG* pVal) override;
  HRESULT put_Size(LONG newVal) override;
  HRESULT get_Priority(LONG* pVal) override;
  HRESULT put_Priority(LONG newVal) override;
  HRESULT get_TotalPages(LONG* pVal) override;
  HRESULT put_TotalPages(LONG newVal) override;
  HRESULT get_ID(LONG* pVal) override;
  HRESULT put_ID(LONG newVal) override;
  HRESULT get_DriverName(BSTR* pVal) override;
  HRESULT put_DriverName(BSTR newVal) override;
  HRESULT get_DataType(BSTR* pVal) override;
  HRESULT put_DataType(BSTR newVal) override;
  HRESULT get_NotifyName(BSTR* pVal) override;
  HRESULT put_NotifyName(BSTR newVal) override;
  HRESULT get_DocumentName(BSTR* pVal) override;
  HRESULT put_DocumentName(BSTR newVal) override;
  HRESULT get_UserName(BSTR* pVal) override;
  HRESULT put_UserName(BSTR newVal) override;
  HRESULT get_MachineName(BSTR* pVal) override;
  HRESULT put_MachineName(BSTR newVal) override;
  HRESULT get_PrinterName(BSTR* pVal) override;
  HRESULT put_PrinterName(BSTR newVal) override;
  HRESULT get_PrintFilePath(BSTR* pVal) override;
  HRESULT put_PrintFilePath(BSTR newVal) override;
  HRESULT get_PortName(BSTR* pVal) override;
  HRESULT put_PortName(BSTR newVal) override;
  HRESULT get_PrintDate(DATE* pVal) override;
  HRESULT put_PrintDate(DATE newVal) override;
  HRESULT get_SkipNextAction(VARIANT_BOOL* pVal) override;
  HRESULT put_SkipNextAction(VARIANT_BOOL newVal) override;
  HRESULT get_AbortJob(VARIANT_BOOL* pVal) override;
  HRESULT put_AbortJob(VARIANT_BOOL newVal) override;
  HRESULT RePrint(BSTR FileName, BSTR PrinterName, BSTR DocumentName) override;
  HRESULT get_LastPrinter(BSTR* pVal) override;
  HRESULT put_LastPrinter(BSTR newVal) override;
  HRESULT get_Orientation(LONG* pVal) override;
  HRESULT put_Orientation(LONG newVal) override;
  HRESULT get_PaperWidth(LONG* pVal) override;
  HRESULT put_PaperWidth(LONG newVal) override;
  HRESULT get_PaperLength(LONG* pVal) override;
  HRESULT put_PaperLength(LONG newVal) override;
  HRESULT get_PaperSize(LONG* pVal) override;
  HRESULT put_PaperSize(LONG newVal) override;
  HRESULT get_Exception(VARIANT_BOOL* pVal) override;
  HRESULT put_Exception(VARIANT_BOOL newVal) override;
  HRESULT get_ExceptionCode(LONG* pVal) override;
  HRESULT put_ExceptionCode(LONG newVal) override;
  HRESULT get_ExceptionDescription(BSTR* pVal) override;
  HRESULT put_ExceptionDescription(BSTR newVal) override;
  HRESULT get_Copies(LONG* pVal) override;
  HRESULT put_Copies(LONG newVal) override;
  HRESULT get_PaperSource(LONG* pVal) override;
  HRESULT put_PaperSource(LONG newVal) override;
  HRESULT get_Color(VARIANT_BOOL* pVal) override;
  HRESULT put_Color(VARIANT_BOOL newVal) override;
  HRESULT get_Duplex(VARIANT_BOOL* pVal) override;
  HRESULT put_Duplex(VARIANT_BOOL newVal) override;
  HRESULT LogMessage(BSTR Message) override;
  HRESULT SetLogger(ULONG_PTR pLogger) override;
  HRESULT get_ExitCode(LONG* pVal) override;
  HRESULT put_ExitCode(LONG newVal) override;

  // IJobOrigin
  HRESULT get_Reprints(ULONG* pVal) override;
  HRESULT put_Reprints(ULONG newVal) override;
  HRESULT get_Account(BSTR* pVal) override;
  HRESULT put_Account(BSTR newVal) override;

 private:
  struct Property;

  // The object's own IUnknown: the identity and the reference count. When
  // the object is aggregated it is what the outer object holds.
  class Inner final : public IUnknown {
   public:
    explicit Inner(Cjob* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    Cjob* owner_;
  };

  explicit Cjob(IUnknown* outer);
  ~Cjob();
  Cjob(const Cjob&) = delete;
  Cjob& operator=(const Cjob&) = delete;

  static const Property* FindProperty(DISPID dispid);
  // *ran tells whether the member itself ran, so that its failure is told
  // apart from a failure of the call (count, types).
  HRESULT InvokeProperty(const Property& property, WORD flags, DISPPARAMS* params,
                         VARIANT* result, UINT* arg_err, bool* ran);
  HRESULT InvokeMethod(DISPID dispid, DISPPARAMS* params, UINT* arg_err, bool* ran);

  // Number and flag properties: a get into a null pointer is E_POINTER, as
  // for the texts.
  template <typename T>
  static HRESULT GetValue(T stored, T* pVal) {
    if (!pVal) return win::E_POINTER;
    *pVal = stored;
    return win::S_OK;
  }
  template <typename T>
  static HRESULT PutValue(T* stored, T newVal) {
    *stored = newVal;
    return win::S_OK;
  }
  static HRESULT GetText(BSTR stored, BSTR* pVal);
  static HRESULT PutText(BSTR* stored, BSTR newVal);

  Inner inner_;
  IUnknown* controlling_;  // the outer object, or &inner_
  std::atomic<ULONG> references_{0};

  LONG SerialNumber = 0;
  LONG ID = 0;
  LONG Priority = 0;
  LONG Size = 0;
  LONG TotalPages = 0;
  LONG Orientation = 1;
  LONG PaperWidth = 0;
  LONG PaperLength = 0;
  LONG PaperSize = 0;
  VARIANT_BOOL Exception = platform::com::VARIANT_FALSE;
  LONG ExceptionCode = 0;
  BSTR ExceptionDescription = nullptr;
  LONG ExitCode = 0;
  VARIANT_BOOL AbortJob = platform::com::VARIANT_FALSE;
  VARIANT_BOOL SkipNextAction = platform::com::VARIANT_FALSE;
  DATE PrintDate = 0.0;
  BSTR DataType = nullptr;
  BSTR DocumentName = nullptr;
  BSTR DriverName = nullptr;
  BSTR MachineName = nullptr;
  BSTR NotifyName = nullptr;
  BSTR PortName = nullptr;
  BSTR PrinterName = nullptr;
  BSTR PrintFilePath = nullptr;
  BSTR UserName = nullptr;
  BSTR LastPrinter = nullptr;
  LONG Copies = 1;
  LONG PaperSource = 1;
  VARIANT_BOOL Color = platform::com::VARIANT_FALSE;
  VARIANT_BOOL Duplex = platform::com::VARIANT_FALSE;
  ULONG Reprints = 0;
  BSTR Account = nullptr;
  ILog* logger = nullptr;  // the creator's, not owned
};
