#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "platform/error.h"
#include "platform/output_refusal.h"

namespace platform {
namespace {

// A name that changes under every look (another account swapping what is
// there as fast as it can) is given up after this many.
constexpr int kAttempts = 8;

constexpr char kLinkAtTheEnd[] = "is a link that an output never follows";
constexpr char kNotARegularFile[] = "is not a regular file";

// What refuses an open of the last component: a link there (ELOOP) or a
// FIFO without a reader (ENXIO) is no file to write.
win::DWORD OpenError(int error) {
  return error == ELOOP || error == ENXIO ? win::ERROR_ACCESS_DENIED : ErrnoToWin32(error);
}

// The open file at name, refused unless it is a regular file. Non-blocking,
// so a FIFO put there after the caller looked never holds the open.
FileHandle OpenRegularAt(int folder, const std::string& name, int flags, struct stat* st) {
  FileHandle file(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    SetLastError(OpenError(errno));
    return file;
  }
  if (::fstat(file.get(), st) != 0 || !S_ISREG(st->st_mode)) {
    SetLastError(win::ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

// What keeps anything from being written over what is at an output's name;
// nullptr when nothing does.
const char* Unwritable(const struct stat& there) {
  if (S_ISDIR(there.st_mode)) return "is a folder";
  if (IsReadOnlyFile(there)) return "is read-only";
  return nullptr;
}

// What keeps what is at an output's name from being written as a file.
const char* NoFileToWrite(const struct stat& there) {
  if (S_ISREG(there.st_mode)) return nullptr;
  return S_ISLNK(there.st_mode) ? kLinkAtTheEnd : kNotARegularFile;
}

// What keeps a move or a copy from replacing what is at an output's name;
// nullptr when it may.
const char* Unreplaceable(const FolderFacts& facts, const struct stat& there) {
  if (const char* why = Unwritable(there)) return why;
  return facts.shared ? nullptr : NoFileToWrite(there);
}

// What keeps an append from writing into what is at an output's name;
// nullptr when it may.
const char* Unappendable(const struct stat& there, Distrust distrust) {
  if (const char* why = Unwritable(there)) return why;
  if (distrust != Distrust::kNone) return DistrustReason(distrust);
  return NoFileToWrite(there);
}

// Takes from the access the owning group's: outside a set-group-id folder
// the owning group is the owner's own, often every user's.
void DropOwningGroupAccess(FileAccess* access) {
  if (access->acl.empty()) {
    access->mode &= ~static_cast<mode_t>(070);
    return;
  }
  std::vector<AclEntry> entries = ParseAcl(access->acl);
  for (AclEntry& entry : entries) {
    if (entry.tag == AclEntry::kOwningGroup) entry.permissions = 0;
  }
  access->acl = AclBytes(entries);
}

// The access a file moved over name in a folder that is not shared takes:
// the trusted file's there (looked at, never opened) with the owner of a
// new output, else a new output's.
FileAccess ReplacingAccess(int folder, const std::string& name, const FolderFacts& facts,
                           const PathTrust& trust) {
  const FileAccess made = NewOutputAccess(folder, trust);
  const FileHandle old(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  FileAccess kept;
  if (old.valid() && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      JudgeIn(facts, st, trust) == Distrust::kNone && AccessOf(old.get(), &kept)) {
    kept.owner = made.owner;
    return kept;
  }
  return made;
}

}  // namespace

FileAccess NewOutputAccess(int folder, const PathTrust& trust) {
  FileAccess access;
  // Where not even a file to look at can be made, the output is no wider
  // than its owner's.
  if (!NewFileAccess(folder, &access)) access = FileAccess{static_cast<gid_t>(-1), 0600, {}};
  if (!trust.OwnsWhatIsMadeIn(folder)) return access;
  struct stat st {};
  std::string defaults;
  const bool grouped = ::fstat(folder, &st) == 0 && (st.st_mode & S_ISGID) != 0;
  access.owner = trust.job_owner;
  if (!ReadDefaultAcl(folder, &defaults) || defaults.empty()) {
    access.mode = grouped ? 0660 : 0600;
    access.acl.clear();
  } else if (!grouped) {
    DropOwningGroupAccess(&access);
  }
  if (!grouped) access.group = trust.account.gid;
  return access;
}

bool OutputFile::Open(const std::string& path, OutputWrite how, win::DWORD share,
                      const PathTrust& trust) {
  path_ = path;
  if (!OpenPathParent(path, false, trust, &at_)) return false;
  const int folder = at_.folder.get();
  if (!ReadFolderFacts(folder, &facts_)) return Fail(ErrnoToWin32(errno));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat st {};
    bool retry = false;
    if (::fstatat(folder, at_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (OpenExisting(st, how, share, trust, &retry)) return true;
    } else {
      if (errno != ENOENT) return Fail(ErrnoToWin32(errno));
      if (!MakeNew(trust)) return false;
      if (how == OutputWrite::kReplace || NameAppended(share, &retry)) return true;
    }
    if (!retry) return false;
  }
  return RefusePath(path_.substr(0, std::max<std::size_t>(path_.rfind('/'), 1)), facts_.st.st_uid,
                    "holds something at the output's name that changed at every look");
}

bool OutputFile::OpenExisting(const struct stat& seen, OutputWrite how, win::DWORD share,
                              const PathTrust& trust, bool* retry) {
  const Distrust distrust = JudgeIn(facts_, seen, trust);
  if (how == OutputWrite::kReplace) {
    if (const char* why = Unreplaceable(facts_, seen)) return Refuse(seen.st_uid, why);
    if (facts_.shared || distrust != Distrust::kNone) return MakeNew(trust);
  } else if (const char* why = Unappendable(seen, distrust)) {
    return Refuse(seen.st_uid, why);
  }
  struct stat st {};
  FileHandle existing = OpenRegularAt(at_.folder.get(), at_.name, O_WRONLY, &st);
  if (!existing.valid()) {
    // A file that went away since it was looked at is looked for again.
    *retry = GetLastError() == win::ERROR_FILE_NOT_FOUND;
    return false;
  }
  // The file opened is judged again: the name may lead to another file by now.
  if (const Distrust now = JudgeIn(facts_, st, trust); now != Distrust::kNone) {
    return how == OutputWrite::kReplace ? MakeNew(trust) : Refuse(st.st_uid, DistrustReason(now));
  }
  file_ = FinishOpenFile(std::move(existing), win::GENERIC_WRITE, share,
                         how == OutputWrite::kReplace ? win::CREATE_ALWAYS : win::OPEN_ALWAYS);
  if (!file_.valid()) return false;
  ClearSpecialBits(file_.get());
  return true;
}

bool OutputFile::MakeNew(const PathTrust& trust) {
  made_ = NewFile();
  if (!made_.MakeFile(at_.folder.get(), at_.name, 0600)) return Fail(ErrnoToWin32(errno));
  GiveAccess(made_.fd(), NewOutputAccess(at_.folder.get(), trust));
  return true;
}

// An appended file made new is named at once, and locked first, so that the
// next writer appends to it; where another writer named one meanwhile, that
// one is looked at instead (*retry).
bool OutputFile::NameAppended(win::DWORD share, bool* retry) {
  file_ = FinishOpenFile(FileHandle(::fcntl(made_.fd(), F_DUPFD_CLOEXEC, 0)), win::GENERIC_WRITE,
                         share, win::OPEN_ALWAYS);
  if (!file_.valid()) return false;
  if (made_.Publish()) {
    made_ = NewFile();  // file_ holds the output from here
    return true;
  }
  const int error = errno;
  *retry = error == EEXIST;
  file_.Close();
  made_ = NewFile();
  return Fail(ErrnoToWin32(error));
}

bool OutputFile::Refuse(uid_t owner, const char* reason) const {
  return RefusePath(path_, owner, reason);
}

const FileHandle& OutputFile::file() const {
  assert(file_.valid() != made_.file().valid());
  return file_.valid() ? file_ : made_.file();
}

bool OutputFile::Commit() {
  assert(file_.valid() != made_.file().valid());
  return file_.valid() || made_.Replace() || Fail(ErrnoToWin32(errno));
}

bool MoveFileNoFollow(const std::string& from, const std::string& to, const PathTrust& trust) {
  PathParent at;
  if (!OpenPathParent(to, false, trust, &at)) return false;
  const int folder = at.folder.get();
  FolderFacts facts;
  if (!ReadFolderFacts(folder, &facts)) return Fail(ErrnoToWin32(errno));
  struct stat replaced {};
  if (::fstatat(folder, at.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const char* why = Unreplaceable(facts, replaced)) return RefusePath(to, replaced.st_uid, why);
  }
  // The access is given before the move, so the output never shows under
  // its name with the spool file's own, and through the file's descriptor,
  // so it reaches that file whatever the names lead to. (Where the move then
  // fails, the spool file keeps it: its folder is the service's alone.) A
  // file put at the name after its access was read is replaced all the
  // same, and lends nothing.
  const FileHandle moved(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!moved.valid()) return Fail(ErrnoToWin32(errno));
  GiveAccess(moved.get(), facts.shared ? NewOutputAccess(folder, trust)
                                       : ReplacingAccess(folder, at.name, facts, trust));
  if (::renameat(AT_FDCWD, from.c_str(), folder, at.name.c_str()) != 0) {
    return Fail(ErrnoToWin32(errno));
  }
  return true;
}

win::DWORD CopyFileDataNoFollow(const std::string& source, const std::string& target, bool flush,
                                const PathTrust& trust) {
  OutputFile out;
  const win::DWORD error = CopyFileData(
      source,
      [&]() -> const FileHandle* {
        return out.Open(target, OutputWrite::kReplace, 0, trust) ? &out.file() : nullptr;
      },
      flush);
  if (error != win::ERROR_SUCCESS) return error;
  return out.Commit() ? win::ERROR_SUCCESS : GetLastError();
}

}  // namespace platform
