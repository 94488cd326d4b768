#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "platform/error.h"
#include "platform/group_list.h"
#include "platform/impersonation.h"
#include "platform/output_refusal.h"

namespace platform {
namespace {

// A name that changes under every look (another account swapping what is
// there as fast as it can) is given up after this many.
constexpr int kAttempts = 8;

constexpr char kLinkAtTheEnd[] = "is a link that an output never follows";
constexpr char kNotARegularFile[] = "is not a regular file";
constexpr char kOnlyNewFiles[] =
    "lies where an ordinary account may write, where a job that is no one account's writes only "
    "new files";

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

// Whether the account writing may write into the regular file at an
// output's name in place, where an ordinary account may change the folder:
// only its own with one link, or in a team folder a member's.
Distrust InPlace(const FolderFacts& folder, const struct stat& there, const OutputActor& actor) {
  if (there.st_nlink > 1) return Distrust::kLinks;
  if (there.st_uid == actor.uid()) return Distrust::kNone;
  if (folder.team && actor.IsMemberOf(folder.st.st_gid) && IsMemberOf(there.st_uid, folder.st.st_gid)) {
    return Distrust::kNone;
  }
  return folder.shared ? Distrust::kAnotherAccount : Distrust::kNotTheWriters;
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

// Fails the rename that puts an output under its name: a refusal says what
// held the name, as every refusal of an output does.
bool FailRename(int folder, const std::string& name, const std::string& path, int error) {
  struct stat there {};
  if ((error == EACCES || error == EPERM) &&
      ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    return RefusePath(path, there.st_uid, "could not be replaced");
  }
  return Fail(ErrnoToWin32(error));
}

// Refuses a step the kernel refused the account in the folder.
bool RefuseInFolder(const PathParent& at, const OutputActor& actor, int error) {
  if ((error == EACCES || error == EPERM) && actor.AsAccount()) {
    return RefusePath(at.path, at.facts.st.st_uid, actor.KernelRefusal());
  }
  return Fail(ErrnoToWin32(error));
}

}  // namespace

FileAccess NewOutputAccess(const PathParent& at, const OutputActor& actor) {
  const FolderFacts& facts = at.facts;
  const int folder = at.folder.get();
  if (!actor.AsAccount()) {
    FileAccess access;
    if (!facts.privileged_owner) return FileAccess{0, 0600, {}, 0};
    // Where not even a file to look at can be made, the output is no wider
    // than its owner's.
    if (!NewFileAccess(folder, &access)) access = FileAccess{static_cast<gid_t>(-1), 0600, {}};
    return access;
  }
  const bool grouped = facts.set_group_id();
  FileAccess access{grouped ? facts.st.st_gid : actor.gid(), grouped ? 0660u : 0600u, {},
                    actor.uid()};
  // A default ACL is its folder's owner's choice for what is made there:
  // only that of an owner who may choose for the account counts.
  std::string defaults;
  FileAccess given;
  if ((facts.privileged_owner || facts.st.st_uid == actor.uid()) &&
      ReadDefaultAcl(folder, &defaults) && !defaults.empty() && NewFileAccess(folder, &given)) {
    access.mode = given.mode;
    access.acl = given.acl;
    if (!grouped) DropOwningGroupAccess(&access);
  }
  return access;
}

bool OutputFile::Open(const std::string& path, OutputWrite how, win::DWORD share,
                      const PathTrust& trust) {
  path_ = path;
  OutputActor actor(trust);
  if (!OpenPathParent(path, false, &actor, &at_)) return false;
  const int folder = at_.folder.get();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat st {};
    bool retry = false;
    if (::fstatat(folder, at_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (OpenExisting(st, how, share, &actor, &retry)) return true;
    } else {
      if (errno != ENOENT) return RefuseInFolder(at_, actor, errno);
      if (!MakeNew(actor)) return false;
      if (how == OutputWrite::kReplace || NameAppended(share, &retry)) return true;
    }
    if (!retry) return false;
  }
  return RefusePath(at_.path, at_.facts.st.st_uid,
                    "holds something at the output's name that changed at every look");
}

bool OutputFile::OpenExisting(const struct stat& seen, OutputWrite how, win::DWORD share,
                              OutputActor* actor, bool* retry) {
  const FolderFacts& facts = at_.facts;
  const bool replace = how == OutputWrite::kReplace;
  if (const char* why = Unwritable(seen)) return Refuse(seen.st_uid, why);
  if (facts.accounts_may_change && !actor->AsAccount()) {
    return replace ? MakeNew(*actor) : Refuse(seen.st_uid, kOnlyNewFiles);
  }
  if (replace && facts.shared) return MakeNew(*actor);
  if (const char* why = NoFileToWrite(seen)) return Refuse(seen.st_uid, why);
  // Judged once as seen and once as opened: the name may lead to another
  // file by then.
  const auto judge = [&](const struct stat& there) {
    return facts.accounts_may_change ? InPlace(facts, there, *actor) : Distrust::kNone;
  };
  if (const Distrust distrust = judge(seen); distrust != Distrust::kNone) {
    return replace && distrust == Distrust::kLinks ? MakeNew(*actor)
                                                    : Refuse(seen.st_uid, DistrustReason(distrust));
  }
  struct stat st {};
  errno = 0;
  FileHandle existing = OpenRegularAt(at_.folder.get(), at_.name, O_WRONLY, &st);
  if (!existing.valid()) {
    const int error = errno;
    // A file that went away since it was looked at is looked for again.
    *retry = GetLastError() == win::ERROR_FILE_NOT_FOUND;
    if ((error == EACCES || error == EPERM) && actor->AsAccount()) {
      return Refuse(seen.st_uid, actor->KernelRefusal(false));
    }
    return false;
  }
  if (const Distrust now = judge(st); now != Distrust::kNone) {
    return replace && now == Distrust::kLinks ? MakeNew(*actor) : Refuse(st.st_uid, DistrustReason(now));
  }
  file_ = FinishOpenFile(std::move(existing), win::GENERIC_WRITE, share,
                         replace ? win::CREATE_ALWAYS : win::OPEN_ALWAYS);
  if (!file_.valid()) return false;
  ClearSpecialBits(file_.get());
  return true;
}

bool OutputFile::MakeNew(const OutputActor& actor) {
  made_ = NewFile();
  if (!made_.MakeFile(at_.folder.get(), at_.name, 0600)) return RefuseInFolder(at_, actor, errno);
  GiveAccess(made_.fd(), NewOutputAccess(at_, actor));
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
  if (file_.valid()) return true;
  // Root's, in the folder Open reached, also under Run As: a sticky folder
  // keeps the account from replacing a name another account planted.
  const ServiceIdentityScope as_service;
  return made_.Replace() || FailRename(at_.folder.get(), at_.name, path_, errno);
}

bool MoveFileNoFollow(const std::string& from, const std::string& to, const PathTrust& trust) {
  OutputActor actor(trust);
  PathParent at;
  if (!OpenPathParent(to, false, &actor, &at)) return false;
  const FolderFacts& facts = at.facts;
  const int folder = at.folder.get();
  // What the move replaces: in a shared folder anything a file may replace;
  // elsewhere only a regular file that could be written in place.
  bool keeps_access = false;
  struct stat replaced {};
  if (::fstatat(folder, at.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const char* why = Unwritable(replaced)) return RefusePath(to, replaced.st_uid, why);
    if (!facts.shared) {
      if (const char* why = NoFileToWrite(replaced)) return RefusePath(to, replaced.st_uid, why);
      const Distrust distrust = facts.accounts_may_change && actor.AsAccount()
                                    ? InPlace(facts, replaced, actor)
                                    : Distrust::kNone;
      if (distrust == Distrust::kAnotherAccount || distrust == Distrust::kNotTheWriters) {
        return RefusePath(to, replaced.st_uid, DistrustReason(distrust));
      }
      keeps_access = distrust == Distrust::kNone &&
                     (actor.AsAccount() || !facts.accounts_may_change);
    }
  }
  // The rename below is root's: the account must be one that could have
  // made the file there itself.
  if (!actor.MayWrite(folder)) return RefuseInFolder(at, actor, errno);
  FileAccess access = NewOutputAccess(at, actor);
  if (keeps_access) {
    const FileHandle old(::openat(folder, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    FileAccess kept;
    if (old.valid() && AccessOf(old.get(), &kept)) {
      kept.owner = access.owner;
      access = kept;
    }
  }
  const OutputActor::RootScope as_root(&actor);
  // The access is given before the move, so the output never shows under
  // its name with the spool file's own, and through the file's descriptor,
  // so it reaches that file whatever the names lead to. (Where the move then
  // fails, the spool file keeps it: its folder is the service's alone.) A
  // file put at the name after its access was read is replaced all the
  // same, and lends nothing.
  const FileHandle moved(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!moved.valid()) return Fail(ErrnoToWin32(errno));
  GiveAccess(moved.get(), access);
  if (::renameat(AT_FDCWD, from.c_str(), folder, at.name.c_str()) != 0) {
    return FailRename(folder, at.name, to, errno);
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
