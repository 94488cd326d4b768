// One print job's fields as a text-keyed map, carried from the pipe listener
// that receives the job to the service thread that processes it.
//
// The listener fills it from the spooler's job record (ReadJob), adds the raw
// spool file's path as "PrintFilePath" and saves it as the queue file; the
// service thread loads the queue file into a new wrapper.
//
// Queue file: UTF-16LE, no byte-order mark, LF line ends. For every key in
// map order (UTF-16 code-unit order) two lines: "[" + key + "]" and the value
// without characters below 32; "DeliveryKey" (the spooler's key of the job,
// service/receipts.h), "Reprints" (kReprintsField) and "Account"
// (kAccountField), when present, come after all the others in that order. Nothing follows the last value line.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/file.h"
#include "platform/spooler/spooler.h"

// How many reprints lie behind the job (ktjob/ijoborigin.h), in decimal;
// only in the queue file of a job that a reprint made. For the service
// alone: the job object keeps it where no script sees it.
inline constexpr const wchar_t* kReprintsField = L"Reprints";

// The account the job belongs to (ktjob/ijoborigin.h), as the spooler
// recorded it; in every queue file the listener writes. A queue file
// without it (written before the key was) makes the job its user name's.
inline constexpr const wchar_t* kAccountField = L"Account";

// Orders keys by UTF-16 code units, as the queue file lists them.
struct Utf16Less {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class JobInfo2Wrapper {
 public:
  // The spooler's job query (platform::spooler::GetJob in the service).
  using GetJobFunction = win::DWORD (*)(platform::spooler::PrinterHandle, win::DWORD,
                                       platform::spooler::JobInfo2*);
  using FieldMap = std::map<std::wstring, std::wstring, Utf16Less>;

  // Throws "Invalid GetJob function pointer" for a null function.
  explicit JobInfo2Wrapper(GetJobFunction get_job);

  // Fills the map from the spooler's record of the job: 17 keys, 25 when the
  // job has a device mode (see the queue file layout above). Returns true.
  bool ReadJob(const std::wstring& printer_name, std::uint32_t job_id,
               const std::wstring& print_file_path, const std::wstring& port_name);

  void Set(const std::wstring& key, const std::wstring& text);
  void SetNumber(const std::wstring& key, std::uint32_t number);
  // "SerialNumber" in memory; never written by the listener.
  void SetSerialNumber(std::uint32_t number);
  // The value, or empty when the key is missing.
  std::wstring Get(const std::wstring& key) const;
  bool Has(const std::wstring& key) const { return fields_.count(key) != 0; }
  const FieldMap& Fields() const { return fields_; }

  // Writes the queue file (opened without sharing, created when missing,
  // written from its start).
  void Save(const std::wstring& file_name) const;
  // Replaces the map with the pairs read from an open file. Reports nothing:
  // a short or garbled file yields the pairs read up to that point.
  void Load(const platform::FileHandle& file);

  // Whether a queue file's "PrintFilePath" may be used: it names a file
  // directly inside raw_folder (no "..", no other folder). A queue file comes
  // from the WatchFolder, so its path is trusted only that far.
  static bool IsTrustedPrintFilePath(const std::wstring& path, const std::wstring& raw_folder);

 private:
  GetJobFunction get_job_;
  FieldMap fields_;
};
