// The groups an account belongs to, as the system's group database gives
// them.
#pragma once

#include <sys/types.h>

#include <vector>

namespace platform {

// The account's groups, its primary group among them, into *groups; false
// (and *groups empty) when the database could not be read.
[[nodiscard]] bool GroupListOf(const char* user_name, gid_t primary, std::vector<gid_t>* groups);

// Whether the account with the user id belongs to the group, its primary
// one included; false for no such account, or a database that cannot be
// read.
bool IsMemberOf(uid_t uid, gid_t group);

}  // namespace platform
