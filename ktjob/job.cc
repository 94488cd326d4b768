/*
 * Implements the job object, a property bag that keeps each job field in a Cjob member and offers
 * it through the Ijob vtable, through IDispatch by name and dispid, and through IJobOrigin for the
 * reprint count and account. Create builds the object, gives every text field an empty string and
 * hands out the asked-for interface; reference counting lives in the nested Inner, to which Cjob's
 * own IUnknown methods forward through controlling_, so an aggregating outer object takes over
 * identity and lifetime. Invoke maps a dispid to a member pointer through FindProperty and uses
 * the same GetText and PutText helpers as the vtable accessors. The text fields own their BSTRs,
 * which PutText replaces and the destructor frees.
 */
#include "ktjob/job.h"

#include <exception>
#include <new>
#include <string>

#include "ktjob/module.h"
#include "ktjob/rawprint.h"

using namespace platform::com;

// How Invoke reaches a property: the field of its type. Gets and puts by
// name behave exactly as the vtable's accessors (which are one-liners over
// the same fields and the same text helpers).
struct Cjob::Property {
  // Only the member pointer that matches type is set; the other three stay null.
  DISPID dispid;
  // Picks the branch of InvokeProperty's switches; VT_BSTR falls to their default branches.
  VARTYPE type;
  LONG Cjob::*long_field = nullptr;
  VARIANT_BOOL Cjob::*bool_field = nullptr;
  DATE Cjob::*date_field = nullptr;
  BSTR Cjob::*text_field = nullptr;

  // The overload is chosen by the member's type: {1, &Cjob::SerialNumber} names a LONG field, so
  // it gets VT_I4 and long_field.
  constexpr Property(DISPID id, LONG Cjob::*f) : dispid(id), type(VT_I4), long_field(f) {}
  constexpr Property(DISPID id, VARIANT_BOOL Cjob::*f) : dispid(id), type(VT_BOOL), bool_field(f) {}
  constexpr Property(DISPID id, DATE Cjob::*f) : dispid(id), type(VT_DATE), date_field(f) {}
  constexpr Property(DISPID id, BSTR Cjob::*f) : dispid(id), type(VT_BSTR), text_field(f) {}
};

namespace {

// Names for late-bound callers. SetLogger (dispid 32) is left out on
// purpose: a script could otherwise hand the object any number as the
// address of a logger that it then calls through.
constexpr MemberName kMemberNames[] = {
    {L"SerialNumber", 1},
    {L"Size", 2},
    {L"Priority", 3},
    {L"TotalPages", 4},
    {L"ID", 5},
    {L"DriverName", 6},
    {L"DataType", 7},
    {L"NotifyName", 8},
    {L"DocumentName", 9},
    {L"UserName", 10},
    {L"MachineName", 11},
    {L"PrinterName", 12},
    {L"PrintFilePath", 13},
    {L"PortName", 14},
    {L"PrintDate", 15},
    {L"SkipNextAction", 16},
    {L"AbortJob", 17},
    {L"RePrint", 18},
    {L"LastPrinter", 19},
    {L"Orientation", 20},
    {L"PaperWidth", 21},
    {L"PaperLength", 22},
    {L"PaperSize", 23},
    {L"Exception", 24},
    {L"ExceptionCode", 25},
    {L"ExceptionDescription", 26},
    {L"Copies", 27},
    {L"PaperSource", 28},
    {L"Color", 29},
    {L"Duplex", 30},
    {L"LogMessage", 31},
    {L"ExitCode", 33},
};

}  // namespace

// Scans the table in order and returns null for any dispid it lacks, among them 18 (RePrint), 31
// (LogMessage) and 32 (SetLogger), which Invoke treats as methods or refuses.
const Cjob::Property* Cjob::FindProperty(DISPID dispid) {
  // Built on the first call; its dispids equal the JobDispId values in ijob.h.
  static const Property kProperties[] = {
    {1, &Cjob::SerialNumber},
    {2, &Cjob::Size},
    {3, &Cjob::Priority},
    {4, &Cjob::TotalPages},
    {5, &Cjob::ID},
    {6, &Cjob::DriverName},
    {7, &Cjob::DataType},
    {8, &Cjob::NotifyName},
    {9, &Cjob::DocumentName},
    {10, &Cjob::UserName},
    {11, &Cjob::MachineName},
    {12, &Cjob::PrinterName},
    {13, &Cjob::PrintFilePath},
    {14, &Cjob::PortName},
    {15, &Cjob::PrintDate},
    {16, &Cjob::SkipNextAction},
    {17, &Cjob::AbortJob},
    {19, &Cjob::LastPrinter},
    {20, &Cjob::Orientation},
    {21, &Cjob::PaperWidth},
    {22, &Cjob::PaperLength},
    {23, &Cjob::PaperSize},
    {24, &Cjob::Exception},
    {25, &Cjob::ExceptionCode},
    {26, &Cjob::ExceptionDescription},
    {27, &Cjob::Copies},
    {28, &Cjob::PaperSource},
    {29, &Cjob::Color},
    {30, &Cjob::Duplex},
    {33, &Cjob::ExitCode},
  };
  for (const Property& property : kProperties)
    if (property.dispid == dispid) return &property;
  return nullptr;
}

// ---- Life ------------------------------------------------------------------

Cjob::Cjob(IUnknown* outer) : inner_(this), controlling_(outer ? outer : &inner_) {
  // Matched by Unlock in the destructor, so the module counts every live object.
  CktjobModule::Lock();
}

// Runs only from Inner::Release at zero references or from Create's failure path.
Cjob::~Cjob() {
  for (BSTR* text : {&ExceptionDescription, &DataType, &DocumentName, &DriverName, &MachineName,
                     &NotifyName, &PortName, &PrinterName, &PrintFilePath, &UserName,
                     &LastPrinter, &Account})
    SysFreeString(*text);
  CktjobModule::Unlock();
}

HRESULT Cjob::Create(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  if (outer && iid != IID_IUnknown) return win::CLASS_E_NOAGGREGATION;
  // Allocation failure comes back as an HRESULT instead of an exception crossing the module
  // boundary.
  Cjob* job = new (std::nothrow) Cjob(outer);
  if (!job) return win::E_OUTOFMEMORY;
  // Each text field starts as an empty, non-null string, so a get returns "" until a put stores
  // something else.
  for (BSTR* text : {&job->ExceptionDescription, &job->DataType, &job->DocumentName,
                     &job->DriverName, &job->MachineName, &job->NotifyName, &job->PortName,
                     &job->PrinterName, &job->PrintFilePath, &job->UserName, &job->LastPrinter,
                     &job->Account}) {
    *text = SysAllocStringLen(nullptr, 0);
    if (!*text) {
      // Deleted directly because no reference has been handed out yet; the destructor frees the
      // strings already made.
      delete job;
      return win::E_OUTOFMEMORY;
    }
  }
  // One reference for the duration of the query, so a failed query frees
  // the object again.
  job->inner_.AddRef();
  // From no references, AddRef makes 1 and a successful query makes 2; Release leaves 1 for the
  // caller, while a failed query lets Release reach 0 and delete the object.
  HRESULT hr = job->inner_.QueryInterface(iid, object);
  job->inner_.Release();
  return hr;
}

// The non-delegating unknown: IID_IUnknown yields Inner itself, and every other interface yields
// Cjob, whose IUnknown methods forward to controlling_.
HRESULT Cjob::Inner::QueryInterface(REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
  } else if (iid == IID_Ijob || iid == IID_IDispatch) {
    *object = static_cast<Ijob*>(owner_);
  } else if (iid == IID_IJobOrigin) {
    *object = static_cast<IJobOrigin*>(owner_);
  } else {
    *object = nullptr;
    return win::E_NOINTERFACE;
  }
  // AddRef goes through the returned pointer, so for Ijob or IJobOrigin of an aggregated object it
  // is the outer object that gets counted.
  static_cast<IUnknown*>(*object)->AddRef();
  return S_OK;
}

ULONG Cjob::Inner::AddRef() { return ++owner_->references_; }

ULONG Cjob::Inner::Release() {
  ULONG left = --owner_->references_;
  // The count lives on the owner, so the last Release through any interface destroys it; left is a
  // local and stays valid after the delete.
  if (left == 0) delete owner_;
  return left;
}

// Delegating IUnknown: with an outer object these calls reach the outer; without one, they reach
// inner_.
HRESULT Cjob::QueryInterface(REFIID iid, void** object) {
  return controlling_->QueryInterface(iid, object);
}
ULONG Cjob::AddRef() { return controlling_->AddRef(); }
ULONG Cjob::Release() { return controlling_->Release(); }

// ---- IDispatch ---------------------------------------------------------------

HRESULT Cjob::GetTypeInfoCount(UINT* count) {
  // No type information is offered, so callers must bind through GetIDsOfNames.
  if (!count) return win::E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT Cjob::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return win::DISP_E_BADINDEX;
}

// LookupDispIds works from kMemberNames, which has no SetLogger entry, so that member has no name
// to be found by.
HRESULT Cjob::GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID, DISPID* dispids) {
  if (iid != GUID_NULL) return win::DISP_E_UNKNOWNINTERFACE;
  return LookupDispIds(kMemberNames, names, count, dispids);
}

HRESULT Cjob::Invoke(DISPID dispid, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) {
  if (iid != GUID_NULL) return win::DISP_E_UNKNOWNINTERFACE;
  // Stands in when the caller passes null, so the helpers can read params without checking for
  // null.
  DISPPARAMS none;
  if (!params) params = &none;
  // The answer when neither branch applies: dispid 32, unknown dispids, and RePrint or LogMessage
  // called without DISPATCH_METHOD.
  HRESULT hr = win::DISP_E_MEMBERNOTFOUND;
  // Set only once argument checks have passed and the member's own work has started; a failed
  // conversion before that returns its HRESULT unchanged.
  bool ran = false;
  if (const Property* property = FindProperty(dispid)) {
    hr = InvokeProperty(*property, flags, params, result, arg_err, &ran);
  } else if ((dispid == DISPID_JOB_RePrint || dispid == DISPID_JOB_LogMessage) &&
             (flags & DISPATCH_METHOD)) {
    // The methods return no value, so any earlier result is released first.
    if (result) (void)VariantClear(result);
    hr = InvokeMethod(dispid, params, arg_err, &ran);
  }
  // A member that ran and failed is reported as an exception carrying its
  // HRESULT, as automation does for dual interfaces; a script sees a failed
  // call with that number.
  if (FAILED(hr) && ran && excepinfo) {
    *excepinfo = EXCEPINFO{};
    // A RePrint refused with E_ABORT comes back as DISP_E_EXCEPTION carrying E_ABORT in scode;
    // without excepinfo the caller gets E_ABORT itself.
    excepinfo->scode = hr;
    hr = win::DISP_E_EXCEPTION;
  }
  return hr;
}

HRESULT Cjob::InvokeProperty(const Property& property, WORD flags, DISPPARAMS* params,
                             VARIANT* result, UINT* arg_err, bool* ran) {
  // Put flags are checked first, so a call that sets both put and get flags is treated as a put.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    Variant value;
    // Converts the put argument to the property's type; on failure nothing has been stored.
    HRESULT hr = GetPutValue(params, property.type, &value, arg_err);
    if (FAILED(hr)) return hr;
    switch (property.type) {
      // Numbers and booleans are stored unchecked: a VARIANT_BOOL put of 1 reads back as 1.
      case VT_I4: this->*property.long_field = value.lVal; return S_OK;
      case VT_BOOL: this->*property.bool_field = value.boolVal; return S_OK;
      case VT_DATE: this->*property.date_field = value.date; return S_OK;
      default:
        *ran = true;
        // PutText's only failure is E_OUTOFMEMORY, which Invoke then reports as an exception
        // because ran is set.
        return PutText(&(this->*property.text_field), value.bstrVal);
    }
  }
  if (!(flags & DISPATCH_PROPERTYGET)) return win::DISP_E_MEMBERNOTFOUND;
  // A get takes no arguments: Job.Size(1) is refused with DISP_E_BADPARAMCOUNT.
  if (params->cArgs != 0) return win::DISP_E_BADPARAMCOUNT;
  Variant value;
  value.vt = property.type;
  switch (property.type) {
    case VT_I4: value.lVal = this->*property.long_field; break;
    case VT_BOOL: value.boolVal = this->*property.bool_field; break;
    case VT_DATE: value.date = this->*property.date_field; break;
    default: {
      // Null before the copy, so value never holds an indeterminate pointer if GetText fails.
      value.bstrVal = nullptr;
      *ran = true;
      HRESULT hr = GetText(this->*property.text_field, &value.bstrVal);
      if (FAILED(hr)) return hr;
      break;
    }
  }
  // The result is optional; clearing it first releases what it held, and Detach hands the caller
  // the fresh copy.
  if (result) {
    (void)VariantClear(result);
    *result = value.Detach();
  }
  return S_OK;
}

HRESULT Cjob::InvokeMethod(DISPID dispid, DISPPARAMS* params, UINT* arg_err, bool* ran) {
  // RePrint takes FileName, PrinterName and DocumentName; LogMessage takes Message.
  const UINT expected = dispid == DISPID_JOB_RePrint ? 3 : 1;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != expected) return win::DISP_E_BADPARAMCOUNT;
  Variant args[3];
  for (UINT i = 0; i < expected; ++i) {
    // Each argument must convert to a BSTR; a failure returns before ran is set.
    HRESULT hr = GetArgument(params, i, VT_BSTR, &args[i], arg_err);
    if (FAILED(hr)) return hr;
  }
  *ran = true;
  return dispid == DISPID_JOB_RePrint ? RePrint(args[0].bstrVal, args[1].bstrVal, args[2].bstrVal)
                                      : LogMessage(args[0].bstrVal);
}

// ---- Text fields -------------------------------------------------------------

HRESULT Cjob::GetText(BSTR stored, BSTR* pVal) {
  if (!pVal) return win::E_POINTER;
  bool failed = false;
  *pVal = CopyBstr(stored, &failed);
  return failed ? win::E_OUTOFMEMORY : S_OK;
}

HRESULT Cjob::PutText(BSTR* stored, BSTR newVal) {
  // Putting back the stored pointer itself would otherwise free the string before copying it.
  if (newVal == *stored) return S_OK;
  // The copy ends at the first NUL. When it cannot be made the old text
  // stays, so a failed put loses nothing.
  BSTR copy = SysAllocString(newVal);
  // Only a non-null argument without a copy means allocation failed.
  if (newVal && !copy) return win::E_OUTOFMEMORY;
  SysFreeString(*stored);
  *stored = copy;
  return S_OK;
}

// ---- Properties --------------------------------------------------------------

HRESULT Cjob::get_SerialNumber(LONG* pVal) { return GetValue(SerialNumber, pVal); }
// These accessors and Invoke's property table reach the same members, so a put through either is
// seen by a get through the other.
HRESULT Cjob::put_SerialNumber(LONG newVal) { return PutValue(&SerialNumber, newVal); }
HRESULT Cjob::get_Size(LONG* pVal) { return GetValue(Size, pVal); }
HRESULT Cjob::put_Size(LONG newVal) { return PutValue(&Size, newVal); }
HRESULT Cjob::get_Priority(LONG* pVal) { return GetValue(Priority, pVal); }
HRESULT Cjob::put_Priority(LONG newVal) { return PutValue(&Priority, newVal); }
HRESULT Cjob::get_TotalPages(LONG* pVal) { return GetValue(TotalPages, pVal); }
HRESULT Cjob::put_TotalPages(LONG newVal) { return PutValue(&TotalPages, newVal); }
HRESULT Cjob::get_ID(LONG* pVal) { return GetValue(ID, pVal); }
HRESULT Cjob::put_ID(LONG newVal) { return PutValue(&ID, newVal); }
HRESULT Cjob::get_DriverName(BSTR* pVal) { return GetText(DriverName, pVal); }
HRESULT Cjob::put_DriverName(BSTR newVal) { return PutText(&DriverName, newVal); }
HRESULT Cjob::get_DataType(BSTR* pVal) { return GetText(DataType, pVal); }
HRESULT Cjob::put_DataType(BSTR newVal) { return PutText(&DataType, newVal); }
HRESULT Cjob::get_NotifyName(BSTR* pVal) { return GetText(NotifyName, pVal); }
HRESULT Cjob::put_NotifyName(BSTR newVal) { return PutText(&NotifyName, newVal); }
HRESULT Cjob::get_DocumentName(BSTR* pVal) { return GetText(DocumentName, pVal); }
HRESULT Cjob::put_DocumentName(BSTR newVal) { return PutText(&DocumentName, newVal); }
HRESULT Cjob::get_UserName(BSTR* pVal) { return GetText(UserName, pVal); }
HRESULT Cjob::put_UserName(BSTR newVal) { return PutText(&UserName, newVal); }
HRESULT Cjob::get_MachineName(BSTR* pVal) { return GetText(MachineName, pVal); }
HRESULT Cjob::put_MachineName(BSTR newVal) { return PutText(&MachineName, newVal); }
HRESULT Cjob::get_PrinterName(BSTR* pVal) { return GetText(PrinterName, pVal); }
HRESULT Cjob::put_PrinterName(BSTR newVal) { return PutText(&PrinterName, newVal); }
HRESULT Cjob::get_PrintFilePath(BSTR* pVal) { return GetText(PrintFilePath, pVal); }
HRESULT Cjob::put_PrintFilePath(BSTR newVal) { return PutText(&PrintFilePath, newVal); }
HRESULT Cjob::get_PortName(BSTR* pVal) { return GetText(PortName, pVal); }
HRESULT Cjob::put_PortName(BSTR newVal) { return PutText(&PortName, newVal); }
HRESULT Cjob::get_PrintDate(DATE* pVal) { return GetValue(PrintDate, pVal); }
HRESULT Cjob::put_PrintDate(DATE newVal) { return PutValue(&PrintDate, newVal); }
HRESULT Cjob::get_SkipNextAction(VARIANT_BOOL* pVal) { return GetValue(SkipNextAction, pVal); }
HRESULT Cjob::put_SkipNextAction(VARIANT_BOOL newVal) { return PutValue(&SkipNextAction, newVal); }
HRESULT Cjob::get_AbortJob(VARIANT_BOOL* pVal) { return GetValue(AbortJob, pVal); }
HRESULT Cjob::put_AbortJob(VARIANT_BOOL newVal) { return PutValue(&AbortJob, newVal); }
HRESULT Cjob::get_LastPrinter(BSTR* pVal) { return GetText(LastPrinter, pVal); }
HRESULT Cjob::put_LastPrinter(BSTR newVal) { return PutText(&LastPrinter, newVal); }
HRESULT Cjob::get_Orientation(LONG* pVal) { return GetValue(Orientation, pVal); }
HRESULT Cjob::put_Orientation(LONG newVal) { return PutValue(&Orientation, newVal); }
HRESULT Cjob::get_PaperWidth(LONG* pVal) { return GetValue(PaperWidth, pVal); }
HRESULT Cjob::put_PaperWidth(LONG newVal) { return PutValue(&PaperWidth, newVal); }
HRESULT Cjob::get_PaperLength(LONG* pVal) { return GetValue(PaperLength, pVal); }
HRESULT Cjob::put_PaperLength(LONG newVal) { return PutValue(&PaperLength, newVal); }
HRESULT Cjob::get_PaperSize(LONG* pVal) { return GetValue(PaperSize, pVal); }
HRESULT Cjob::put_PaperSize(LONG newVal) { return PutValue(&PaperSize, newVal); }
HRESULT Cjob::get_Exception(VARIANT_BOOL* pVal) { return GetValue(Exception, pVal); }
HRESULT Cjob::put_Exception(VARIANT_BOOL newVal) { return PutValue(&Exception, newVal); }
HRESULT Cjob::get_ExceptionCode(LONG* pVal) { return GetValue(ExceptionCode, pVal); }
HRESULT Cjob::put_ExceptionCode(LONG newVal) { return PutValue(&ExceptionCode, newVal); }
HRESULT Cjob::get_ExceptionDescription(BSTR* pVal) { return GetText(ExceptionDescription, pVal); }
HRESULT Cjob::put_ExceptionDescription(BSTR newVal) { return PutText(&ExceptionDescription, newVal); }
HRESULT Cjob::get_Copies(LONG* pVal) { return GetValue(Copies, pVal); }
HRESULT Cjob::put_Copies(LONG newVal) { return PutValue(&Copies, newVal); }
HRESULT Cjob::get_PaperSource(LONG* pVal) { return GetValue(PaperSource, pVal); }
HRESULT Cjob::put_PaperSource(LONG newVal) { return PutValue(&PaperSource, newVal); }
HRESULT Cjob::get_Color(VARIANT_BOOL* pVal) { return GetValue(Color, pVal); }
HRESULT Cjob::put_Color(VARIANT_BOOL newVal) { return PutValue(&Color, newVal); }
HRESULT Cjob::get_Duplex(VARIANT_BOOL* pVal) { return GetValue(Duplex, pVal); }
HRESULT Cjob::put_Duplex(VARIANT_BOOL newVal) { return PutValue(&Duplex, newVal); }
HRESULT Cjob::get_ExitCode(LONG* pVal) { return GetValue(ExitCode, pVal); }
HRESULT Cjob::put_ExitCode(LONG newVal) { return PutValue(&ExitCode, newVal); }

// IJobOrigin's members appear in neither table, so they are reachable only through QueryInterface
// for IID_IJobOrigin.
HRESULT Cjob::get_Reprints(ULONG* pVal) { return GetValue(Reprints, pVal); }
HRESULT Cjob::put_Reprints(ULONG newVal) { return PutValue(&Reprints, newVal); }
HRESULT Cjob::get_Account(BSTR* pVal) { return GetText(Account, pVal); }
HRESULT Cjob::put_Account(BSTR newVal) { return PutText(&Account, newVal); }

// ---- Methods -------------------------------------------------------------------

HRESULT Cjob::RePrint(BSTR FileName, BSTR PrinterName, BSTR DocumentName) {
  // A job with kMostReprints - 1 behind it may still reprint, making one with kMostReprints; a job
  // with kMostReprints behind it is refused here.
  if (Reprints >= kMostReprints) {
    if (logger) {
      try {
        // Exceptions are swallowed, so the caller always receives E_ABORT.
        logger->Error(ReprintChainRefusal(BstrToWString(PrinterName)), false, nullptr);
      } catch (...) {
        // As for LogMessage: nothing leaves the object.
      }
    }
    return win::E_ABORT;
  }
  // The new job gets one reprint more than this one and this job's account, whose rights and disk
  // room it then uses.
  return RawPrintFile(FileName, PrinterName, DocumentName, Reprints + 1, BstrToWString(Account));
}

HRESULT Cjob::LogMessage(BSTR Message) {
  // Without a logger, the message is dropped and the call still succeeds.
  if (!logger) return S_OK;
  try {
    logger->Write(BstrToWString(Message), false, nullptr);
  } catch (...) {
    // What the logger does is not reported back, and no exception may leave
    // the object for a caller in another module.
  }
  return S_OK;
}

HRESULT Cjob::SetLogger(ULONG_PTR pLogger) {
  // Stored as given: not owned, not checked, and reachable only through the vtable; the caller
  // keeps the logger alive while it is set.
  logger = reinterpret_cast<ILog*>(pLogger);
  return S_OK;
}
