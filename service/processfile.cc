#include "service/processfile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "common/actions/outputtrust.h"
#include "common/exception.h"
#include "common/files.h"
#include "common/getnextserialnumber.h"
#include "common/helddata.h"
#include "common/jobaccess.h"
#include "common/jobstop.h"
#include "common/jobinfo2wrapper.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/stringtools.h"
#include "common/tempfile.h"
#include "ktjob/ijob.h"
#include "platform/com/activation.h"
#include "platform/com/oledate.h"
#include "platform/error.h"
#include "platform/text.h"
#include "service/heldjobs.h"
#include "service/receipts.h"

namespace com = platform::com;

namespace {

constexpr int kOpenAttempts = 299;
constexpr std::chrono::milliseconds kOpenPause{100};

// The 32-bit wide-text-to-long conversion: leading blanks, a sign and
// digits; anything after them ignored; nothing gives 0. A value beyond the
// 32-bit range saturates, so a job of 2 GiB or more never turns negative.
com::LONG Number(const JobInfo2Wrapper& fields, const wchar_t* key) {
  return StringToLong(fields.Get(key));
}

void FillJob(Ijob* job, const JobInfo2Wrapper& fields, const std::wstring& spool_path,
             const platform::FileHandle& spool) {
  // A failed property call raises ComError (common/jobaccess.h): not an
  // Exception, so it is reported as an unknown failure of the job.
  ILog* log = &Log::Instance(false);
  CheckJobCall(job->SetLogger(reinterpret_cast<com::ULONG_PTR>(log)));
  CheckJobCall(job->put_AbortJob(com::VARIANT_FALSE));
  CheckJobCall(job->put_SkipNextAction(com::VARIANT_FALSE));
  SetJobText(job, &Ijob::put_DataType, fields.Get(L"DataType"));
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  CheckJobCall(job->put_PrintDate(com::LocalDateFromTimePoint(now)));
  SetJobText(job, &Ijob::put_DocumentName, fields.Get(L"Document"));
  SetJobText(job, &Ijob::put_DriverName, fields.Get(L"DriverName"));
  CheckJobCall(job->put_SerialNumber(Number(fields, L"SerialNumber")));
  CheckJobCall(job->put_Size(Number(fields, L"Size")));
  CheckJobCall(job->put_TotalPages(Number(fields, L"TotalPages")));
  com::LONG value = 0;
  CheckJobCall(job->get_TotalPages(&value));
  if (value == 0) CheckJobCall(job->put_TotalPages(1));
  SetJobText(job, &Ijob::put_UserName, fields.Get(L"UserName"));
  SetJobText(job, &Ijob::put_MachineName, fields.Get(L"MachineName"));
  SetJobText(job, &Ijob::put_NotifyName, fields.Get(L"NotifyName"));
  SetJobText(job, &Ijob::put_PortName, fields.Get(L"PortName"));
  SetJobText(job, &Ijob::put_PrinterName, fields.Get(L"PrinterName"));
  SetJobText(job, &Ijob::put_PrintFilePath, spool_path);
  CheckJobCall(job->put_Priority(Number(fields, L"Priority")));
  CheckJobCall(job->put_ID(Number(fields, L"JobID")));
  CheckJobCall(job->put_Orientation(Number(fields, L"Orientation")));
  CheckJobCall(job->put_PaperWidth(Number(fields, L"PaperWidth")));
  CheckJobCall(job->put_PaperLength(Number(fields, L"PaperLength")));
  CheckJobCall(job->put_PaperSize(Number(fields, L"PaperSize")));
  CheckJobCall(job->put_Copies(Number(fields, L"Copies")));
  CheckJobCall(job->get_Copies(&value));
  if (value == 0) CheckJobCall(job->put_Copies(1));
  CheckJobCall(job->put_PaperSource(Number(fields, L"PaperSource")));
  CheckJobCall(job->put_Color(fields.Get(L"Color") == L"2" ? com::VARIANT_TRUE : com::VARIANT_FALSE));
  std::wstring duplex = fields.Get(L"Duplex");
  if (duplex == L"2" || duplex == L"3") CheckJobCall(job->put_Duplex(com::VARIANT_TRUE));
  CheckJobCall(job->get_Size(&value));
  if (value == 0) {
    long long size = platform::FileSize(spool);
    CheckJobCall(job->put_Size(static_cast<com::LONG>(static_cast<std::uint32_t>(size < 0 ? 0 : size))));
  }
  // What the reprints that made this job hand on to the ones it makes.
  SetJobReprints(job, static_cast<com::ULONG>(std::max(0, Number(fields, kReprintsField))));
  SetJobAccount(job, fields.Get(fields.Has(kAccountField) ? kAccountField : L"UserName"));
}

// Deletes a job file when it goes (through TempFile, with its retries and
// its log line), unless the job is to stay for the next start.
class JobFileDeleter {
 public:
  explicit JobFileDeleter(std::wstring path) : path_(std::move(path)) {}
  ~JobFileDeleter() {
    if (keep_) return;
    if (!delivery_key_.empty()) {
      // The receipt must exist before the queue file goes, or a copy of the
      // job that the spooler sends again would be taken for a new job.
      try {
        RecordReceipt(delivery_key_, printer_name_);
      } catch (const Exception& e) {
        Log::Instance(false).Error(e.Message());
      }
    }
    { TempFile deleter(path_); }
    // Deleted, or moved away by the job's last action: the spool disk no
    // longer holds it for the job's account.
    if (!charge_.empty() && !FileExists(path_)) ReleaseHeldDataSoon(charge_);
  }
  JobFileDeleter(const JobFileDeleter&) = delete;
  JobFileDeleter& operator=(const JobFileDeleter&) = delete;
  void Keep() { keep_ = true; }
  // The file is charged to the job's account (common/helddata.h) under the
  // name until it goes.
  void ReleasesCharge(std::wstring charge) { charge_ = std::move(charge); }
  // The queue file carries the spooler's key of its job (receipts.h).
  void RecordReceiptFor(std::wstring key, std::wstring printer_name) {
    delivery_key_ = std::move(key);
    printer_name_ = std::move(printer_name);
  }

 private:
  std::wstring path_;
  std::wstring delivery_key_;
  std::wstring printer_name_;
  bool keep_ = false;
  std::wstring charge_;
};

// The configuration could not be loaded for a job.
struct ConfigurationUnavailable {
  std::wstring message;
};

}  // namespace

platform::FileHandle OpenJobFile(const std::wstring& path, const JobFileSleeper& sleep) {
  const std::string native = platform::ToUtf8(path);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    platform::FileHandle file = platform::OpenFile(native, win::GENERIC_READ | win::GENERIC_WRITE,
                                                   0, win::OPEN_EXISTING);
    if (file.valid()) return file;
    win::DWORD error = platform::GetLastError();
    if (error != win::ERROR_SHARING_VIOLATION) throw Exception(error, 395, L"service");
    if (sleep) {
      sleep(kOpenPause);
    } else {
      std::this_thread::sleep_for(kOpenPause);
    }
  }
  throw Exception(L"Timeout waiting to open job file: " + path, 402, L"service");
}

void ProcessFile(std::wstring queue_file) {
  JobStop::Instance().BeginJob();
  try {
    JobFileDeleter queue_holder(queue_file);
    try {
      JobInfo2Wrapper fields(&platform::spooler::GetJob);
      {
        platform::FileHandle queue = OpenJobFile(queue_file);
        fields.Load(queue);
      }
      const std::wstring key = fields.Get(kDeliveryKeyField);
      queue_holder.RecordReceiptFor(key, fields.Get(L"PrinterName"));
      // A job the despooler delivered is charged to its account until its
      // spool file goes (common/helddata.h).
      const std::wstring charge = key.empty() ? std::wstring() : DeliveredData(key);
      const std::wstring spool_path = fields.Get(L"PrintFilePath");
      if (!FileExists(spool_path)) {
        if (!charge.empty()) ReleaseHeldDataSoon(charge);
        return;
      }
      // The queue file names the file that is run through the actions and
      // deleted afterwards, so only a file of the spool folder is taken.
      if (!JobInfo2Wrapper::IsTrustedPrintFilePath(spool_path, ReadRegistryString(L"RawFolder"))) {
        Log::Instance(false).Error(L"Spool file outside the spool folder ignored: " + spool_path);
        return;
      }
      std::optional<JobFileDeleter> spool_holder;
      com::ComPtr<Ijob> job;
      {
        platform::FileHandle spool = OpenJobFile(spool_path);
        fields.SetSerialNumber(static_cast<std::uint32_t>(GetNextSerialNumber()));
        com::HRESULT hr = com::CreateObject(kJobProgId, IID_Ijob, job.PutVoid());
        if (com::FAILED(hr) || !job) throw Exception(L"Failed to create Job object", 434, L"service");
        FillJob(job.Get(), fields, spool_path, spool);
      }
      spool_holder.emplace(spool_path);
      spool_holder->ReleasesCharge(charge);
      Settings settings;
      try {
        settings.Load();
      } catch (const Exception& e) {
        spool_holder->Keep();
        queue_holder.Keep();
        throw ConfigurationUnavailable{e.Message()};
      }
      // The job's account is looked up once for all its outputs.
      const JobOwnerLookup owner_lookup;
      settings.Run(job.Get());
      if (JobStop::Instance().Cut()) {
        // The stop cut the job's actions short: it runs again, from its
        // start, unless that was its second cut.
        spool_holder->Keep();
        queue_holder.Keep();
        NoteCutJob(queue_file, spool_path);
      }
    } catch (const ConfigurationUnavailable& e) {
      Log::Instance(false).Error(e.message);
      Log::Instance(false).Error(L"The job stays queued until the configuration can be loaded: " +
                                 queue_file);
    }
  } catch (const Exception& e) {
    Log::Instance(false).Error(e.Message());
  } catch (...) {
    Log::Instance(false).Error(L"Unknown exception in ProcessFile()");
  }
}
