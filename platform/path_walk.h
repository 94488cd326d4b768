// Paths walked one folder at a time, for the files the service writes where
// others may write too.
//
// The rule: a path is opened from "/" one component at a time, relative to
// the folder before it and with O_NOFOLLOW, so nothing can redirect it
// between the checks and the use. Each step is taken by the account the
// output's actor names for it (output_actor.h): root's until a folder an
// ordinary account may change, the job owner's from there on. A folder is
// entered, and a link read and followed, only when no account but the
// trusted ones could have put it there (JudgeIn, OpenPathParent); anything
// else fails with ERROR_ACCESS_DENIED and a note of why
// (output_refusal.h). The caller takes the last step (output_file.h). The
// reasons close this file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/file.h"
#include "platform/folder_facts.h"
#include "platform/output_actor.h"

namespace platform {

// Why something found in a folder is untrusted.
enum class Distrust {
  kNone,            // trusted
  kAnotherAccount,  // another account's, in a shared folder
  kNotTheWriters,   // another account's, in a folder that is not shared
  kLinks,           // a regular file with more than one link
};

// Judges what `entry` describes, found in the folder, for a step of the
// actor. Where no ordinary account may change the folder everything in it
// is trusted. Elsewhere a regular file with more than one link is
// untrusted, whoever owns it: the account could have linked any file
// there. In a shared folder what belongs to root, to the actor's account,
// to an administrator or to the shared folder's owner is trusted, and in a
// team folder what a member of its group made is trusted for a member's
// steps; anything else is another account's.
Distrust JudgeIn(const FolderFacts& folder, const struct stat& entry, const OutputActor& actor);

// The reason a refusal note gives for the distrust.
const char* DistrustReason(Distrust distrust);

// The folder of a path's last component, and that component.
struct PathParent {
  FileHandle folder;  // an O_PATH descriptor: for *at() calls and fstat
  std::string name;   // what follows the path's last "/", possibly empty
  std::string path;   // the folder's path as walked ("/" for the root)
  FolderFacts facts;  // the folder's
};

// Opens the folder of an absolute path's last component; with create,
// missing folders on the way are made. Each step is the actor's: it Acts
// before the first step that is an account's (OutputActor::IsAccountsStep),
// the steps in the folder returned included, so that the caller's steps
// there are taken as the same account. Each folder on the way is judged as
// JudgeIn judges, in the folder that holds it.
//
// A link on the way is followed only when it belongs to root or to the
// actor's account, and so does the folder that holds it, which is not
// shared (or is sticky, which keeps others from replacing a link they do
// not own), and, where an ordinary account may write, it has one link. It
// is checked and read through one descriptor (O_PATH | O_NOFOLLOW), so the
// link approved is the link read.
//
// A folder made on the way is like its parent, as the parent's owner set
// it up:
//   - in a folder no ordinary account may change: made by root, with what
//     a new folder gets there;
//   - in a shared folder of root's or an administrator's, for a step of an
//     account that may write it (except a "?UN?" folder,
//     PathTrust::owner_folders): made by root, then given that folder's
//     owner, group and mode (a 1777 drop gives a root 1777 folder, a 2770
//     team folder a 2770 folder of its group), once it is seen to be the one
//     made; so is one made for a job that is no ordinary account's;
//   - anywhere else an ordinary account may change: made by the actor's
//     account, 0700, or 02770 in a set-group-id folder, keeping the default
//     ACL of a folder of root's, an administrator's or that account's only;
//     made by root for a job that is no ordinary account's, 0700, with no
//     ACL, once it is seen to be the one made.
//
// False with the last error:
// ERROR_BAD_PATHNAME for a path that is not absolute or leads through too
// many links, ERROR_PATH_NOT_FOUND for a missing folder or one that is a
// file, ERROR_ACCESS_DENIED for an untrusted link or folder, or a folder
// that the account may not enter or write (each noted with its reason).
// Forgets the thread's refusal note first.
[[nodiscard]] bool OpenPathParent(const std::string& path, bool create, OutputActor* actor,
                                  PathParent* parent);

// What follows a path's last "/" (the whole path when it has none): the
// name OpenPathParent gives.
std::string LastComponent(const std::string& path);

// The path's components as the walk counts them: its parts between "/",
// without empty ones and ".".
std::size_t CountPathComponents(const std::string& path);

}  // namespace platform

// Why: the service writes outputs at paths built from job fields, often in
// a drop folder that every account may write. A symbolic link one of them
// plants there would send a write wherever it points, and a folder one of
// them made there first (at a "?UN?" name, say) would hold the job's output
// under that account's control. Taking the steps as the job's owner leaves
// most of this to the kernel, but not all: the kernel lets an account write
// what another account planted for it, and follows links it may read. The
// trust rule is the kernel's protected_regular and protected_symlinks
// (sticky folders only; the opener and the folder's owner trusted) widened
// to every shared folder, whatever those settings are: a folder an
// administrator gave to an account, a team's folder and a "?UN?" folder of
// the job's owner keep working, while what one account planted in a shared
// drop folder does not lend itself to another's job. Members of a team
// already read one another's outputs, so what a member made in the team's
// folder lends another member's job nothing a member could not read. A
// folder root makes where others may write is checked to be the one it
// made before it is given away: otherwise an account that swapped its own
// (or another's) folder in would have root change that one.
