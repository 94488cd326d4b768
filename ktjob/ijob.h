// Ijob: the job record every action, script and field token reads.
//
// The object is a plain property bag created per job by ProgID "ktjob.job"
// from the in-process server libktjob.so (nothing links against it):
//
//   platform::com::Apartment apartment;
//   platform::com::RegisterServer(JobServerPath());   // once per root
//   platform::com::ComPtr<Ijob> job;
//   HRESULT hr = platform::com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid());
//
// Every get returns what the last put stored; puts store without validation
// (a VARIANT_BOOL put of 1 reads back 1). Text gets hand the caller a new
// BSTR (a null stored string comes back null); a text put stores a copy up to
// the argument's first NUL. Members reached by name through IDispatch carry
// the dispids below; SetLogger is deliberately not reachable by name (a
// script could otherwise make the service call through any number).
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/types.h"
#include "platform/root.h"

// {4F64B80A-08FF-4EC5-88C3-03135D1D321B}
inline constexpr platform::com::IID IID_Ijob{
    0x4F64B80A, 0x08FF, 0x4EC5, {0x88, 0xC3, 0x03, 0x13, 0x5D, 0x1D, 0x32, 0x1B}};
// coclass job: {E376766F-62A5-48C3-9ADD-1872B1D224CF}
inline constexpr platform::com::CLSID CLSID_job{
    0xE376766F, 0x62A5, 0x48C3, {0x9A, 0xDD, 0x18, 0x72, 0xB1, 0xD2, 0x24, 0xCF}};
// library ktjobLib 1.0: {17C9C464-05CF-437B-8A60-B9EA3B7FE22D}
inline constexpr platform::com::GUID LIBID_ktjobLib{
    0x17C9C464, 0x05CF, 0x437B, {0x8A, 0x60, 0xB9, 0xEA, 0x3B, 0x7F, 0xE2, 0x2D}};
// The server's AppID: {6B1765F5-647E-4E47-9E01-CFC044EDB2F5}
inline constexpr platform::com::GUID APPID_ktjob{
    0x6B1765F5, 0x647E, 0x4E47, {0x9E, 0x01, 0xCF, 0xC0, 0x44, 0xED, 0xB2, 0xF5}};

inline constexpr const wchar_t* kJobProgId = L"ktjob.job";
inline constexpr const wchar_t* kJobProgIdVersioned = L"ktjob.job.1";

// The job object's module: libktjob.so next to the running program.
inline std::string JobServerPath() { return platform::ExecutableDir() + "/libktjob.so"; }

// Dispids of the members, as late-bound callers see them.
enum JobDispId : platform::com::DISPID {
  DISPID_JOB_SerialNumber = 1,
  DISPID_JOB_Size = 2,
  DISPID_JOB_Priority = 3,
  DISPID_JOB_TotalPages = 4,
  DISPID_JOB_ID = 5,
  DISPID_JOB_DriverName = 6,
  DISPID_JOB_DataType = 7,
  DISPID_JOB_NotifyName = 8,
  DISPID_JOB_DocumentName = 9,
  DISPID_JOB_UserName = 10,
  DISPID_JOB_MachineName = 11,
  DISPID_JOB_PrinterName = 12,
  DISPID_JOB_PrintFilePath = 13,
  DISPID_JOB_PortName = 14,
  DISPID_JOB_PrintDate = 15,
  DISPID_JOB_SkipNextAction = 16,
  DISPID_JOB_AbortJob = 17,
  DISPID_JOB_RePrint = 18,
  DISPID_JOB_LastPrinter = 19,
  DISPID_JOB_Orientation = 20,
  DISPID_JOB_PaperWidth = 21,
  DISPID_JOB_PaperLength = 22,
  DISPID_JOB_PaperSize = 23,
  DISPID_JOB_Exception = 24,
  DISPID_JOB_ExceptionCode = 25,
  DISPID_JOB_ExceptionDescription = 26,
  DISPID_JOB_Copies = 27,
  DISPID_JOB_PaperSource = 28,
  DISPID_JOB_Color = 29,
  DISPID_JOB_Duplex = 30,
  DISPID_JOB_LogMessage = 31,
  DISPID_JOB_SetLogger = 32,
  DISPID_JOB_ExitCode = 33,
};

// The vtable follows IDispatch's in dispid order, a property's get before its
// put. Every member returns an HRESULT.
class Ijob : public platform::com::IDispatch {
 public:
  using LONG = platform::com::LONG;
  using BSTR = platform::com::BSTR;
  using DATE = platform::com::DATE;
  using VARIANT_BOOL = platform::com::VARIANT_BOOL;
  using ULONG_PTR = platform::com::ULONG_PTR;
  using HRESULT = platform::com::HRESULT;

  virtual HRESULT get_SerialNumber(LONG* pVal) = 0;
  virtual HRESULT put_SerialNumber(LONG newVal) = 0;
  virtual HRESULT get_Size(LONG* pVal) = 0;
  virtual HRESULT put_Size(LONG newVal) = 0;
  virtual HRESULT get_Priority(LONG* pVal) = 0;
  virtual HRESULT put_Priority(LONG newVal) = 0;
  virtual HRESULT get_TotalPages(LONG* pVal) = 0;
  virtual HRESULT put_TotalPages(LONG newVal) = 0;
  virtual HRESULT get_ID(LONG* pVal) = 0;
  virtual HRESULT put_ID(LONG newVal) = 0;
  virtual HRESULT get_DriverName(BSTR* pVal) = 0;
  virtual HRESULT put_DriverName(BSTR newVal) = 0;
  virtual HRESULT get_DataType(BSTR* pVal) = 0;
  virtual HRESULT put_DataType(BSTR newVal) = 0;
  virtual HRESULT get_NotifyName(BSTR* pVal) = 0;
  virtual HRESULT put_NotifyName(BSTR newVal) = 0;
  virtual HRESULT get_DocumentName(BSTR* pVal) = 0;
  virtual HRESULT put_DocumentName(BSTR newVal) = 0;
  virtual HRESULT get_UserName(BSTR* pVal) = 0;
  virtual HRESULT put_UserName(BSTR newVal) = 0;
  virtual HRESULT get_MachineName(BSTR* pVal) = 0;
  virtual HRESULT put_MachineName(BSTR newVal) = 0;
  virtual HRESULT get_PrinterName(BSTR* pVal) = 0;
  virtual HRESULT put_PrinterName(BSTR newVal) = 0;
  virtual HRESULT get_PrintFilePath(BSTR* pVal) = 0;
  virtual HRESULT put_PrintFilePath(BSTR newVal) = 0;
  virtual HRESULT get_PortName(BSTR* pVal) = 0;
  virtual HRESULT put_PortName(BSTR newVal) = 0;
  virtual HRESULT get_PrintDate(DATE* pVal) = 0;
  virtual HRESULT put_PrintDate(DATE newVal) = 0;
  virtual HRESULT get_SkipNextAction(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_SkipNextAction(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_AbortJob(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_AbortJob(VARIANT_BOOL newVal) = 0;
  // Sends the file unchanged to the printer as one raw document (rawprint.h),
  // with one reprint more behind it than behind this job; E_ABORT, with an
  // error line to the logger, when kMostReprints lie behind this job
  // already (ijoborigin.h).
  virtual HRESULT RePrint(BSTR FileName, BSTR PrinterName, BSTR DocumentName) = 0;
  virtual HRESULT get_LastPrinter(BSTR* pVal) = 0;
  virtual HRESULT put_LastPrinter(BSTR newVal) = 0;
  virtual HRESULT get_Orientation(LONG* pVal) = 0;
  virtual HRESULT put_Orientation(LONG newVal) = 0;
  virtual HRESULT get_PaperWidth(LONG* pVal) = 0;
  virtual HRESULT put_PaperWidth(LONG newVal) = 0;
  virtual HRESULT get_PaperLength(LONG* pVal) = 0;
  virtual HRESULT put_PaperLength(LONG newVal) = 0;
  virtual HRESULT get_PaperSize(LONG* pVal) = 0;
  virtual HRESULT put_PaperSize(LONG newVal) = 0;
  virtual HRESULT get_Exception(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_Exception(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_ExceptionCode(LONG* pVal) = 0;
  virtual HRESULT put_ExceptionCode(LONG newVal) = 0;
  virtual HRESULT get_ExceptionDescription(BSTR* pVal) = 0;
  virtual HRESULT put_ExceptionDescription(BSTR newVal) = 0;
  virtual HRESULT get_Copies(LONG* pVal) = 0;
  virtual HRESULT put_Copies(LONG newVal) = 0;
  virtual HRESULT get_PaperSource(LONG* pVal) = 0;
  virtual HRESULT put_PaperSource(LONG newVal) = 0;
  virtual HRESULT get_Color(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_Color(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_Duplex(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_Duplex(VARIANT_BOOL newVal) = 0;
  // Writes Message (null: an empty line) through the logger, when one is set.
  virtual HRESULT LogMessage(BSTR Message) = 0;
  // Sets the logger: the in-process address of an ILog (ktjob/ilog.h) that
  // outlives the object's use of it; 0 clears it.
  virtual HRESULT SetLogger(ULONG_PTR pLogger) = 0;
  virtual HRESULT get_ExitCode(LONG* pVal) = 0;
  virtual HRESULT put_ExitCode(LONG newVal) = 0;

 protected:
  ~Ijob() = default;
};
