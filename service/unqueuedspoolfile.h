// A spool file that no queue file names yet: the listener's own, from the
// moment reception creates it (or links a handed-over data file into the
// spool folder) until the queue file naming it appears under its name in the
// WatchFolder. A job that is not queued (cut off midway, empty, or failing
// before its queue file is published) takes the file with it, together with
// the queue file staged beside it (its name plus ".queue"), so reception
// leaves nothing behind in the spool folder.
//
// The names are removed whatever locks the files' descriptors hold. Nobody
// else opens a file that no queue file names, but a child the service spawns
// (the keeper restarting ktspoold) holds a copy of every descriptor the
// service has open from its fork until its exec; a removal through
// platform::DeleteFile, which refuses a file whose lock another descriptor
// holds, would fail at that moment and leave the file for good.
#pragma once

#include <string>

class UnqueuedSpoolFile {
 public:
  // Takes over the spool file at path, which exists.
  explicit UnqueuedSpoolFile(std::string path);
  // Removes the files unless a queue file names the spool file.
  ~UnqueuedSpoolFile();
  UnqueuedSpoolFile(UnqueuedSpoolFile&& other) noexcept;
  UnqueuedSpoolFile& operator=(UnqueuedSpoolFile&&) = delete;
  UnqueuedSpoolFile(const UnqueuedSpoolFile&) = delete;
  UnqueuedSpoolFile& operator=(const UnqueuedSpoolFile&) = delete;

  const std::string& path() const { return path_; }
  // Where the job's queue file is written before it is renamed into the
  // WatchFolder.
  std::string StagingPath() const;

  // The queue file naming the spool file is in the WatchFolder: from here on
  // job processing owns the spool file, and it stays.
  void Queued();
  // Removes the staged queue file now (it was not renamed into place).
  void RemoveStaging() const;
  // Removes both files now; they are no longer owned.
  void Remove();

 private:
  // Empty once the files are queued, removed or moved to another owner.
  std::string path_;
};
