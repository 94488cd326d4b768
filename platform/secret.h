// The machine-local secret store: sealing and opening small secrets (stored
// passwords) so that only this machine can read them back.
//
// A 32-byte machine key lives in RootFile("machine.key"), written by the
// service account and readable by it and the administrators' group (0640),
// by nobody else: the group's members configure programs that the service
// runs as root already, so the key gives them nothing more. It is made on
// the first ProtectData under a root and never replaced: the file is written
// completely under a temporary name and then linked into place, which fails
// when another process got there first, so two processes can never end up
// sealing with different keys.
//
// A sealed value is
//   "KTs1" | 24-byte nonce | XChaCha20-Poly1305 ciphertext with its 16-byte tag
// with the four magic bytes as associated data. A fresh nonce is drawn for
// every seal, so sealing the same data twice gives two different values.
//
// Opening reports every value that cannot be opened with this machine's key
// (sealed on another machine or under another root, cut short, changed) as
// NTE_BAD_KEY_STATE, the one error callers treat as "the secret is lost here".
// Other errors (the key file unreadable, for instance) are real failures.
//
// Neither function logs anything; plaintext stays with the caller.
#pragma once

#include <string>
#include <string_view>

#include "platform/winerror.h"

namespace platform {

// The data protection error for a value this machine's key cannot open.
inline constexpr win::DWORD NTE_BAD_KEY_STATE = 0x8009000Bu;

// Seals data with the machine key, creating the key when the root has none.
// ERROR_SUCCESS, or the Windows error of what failed (the key file cannot be
// read or created: 5, ...).
[[nodiscard]] win::DWORD ProtectData(std::string_view data, std::string* sealed);

// Opens a value made by ProtectData. ERROR_SUCCESS; NTE_BAD_KEY_STATE when the
// value was not sealed with this machine's key or has been changed (also when
// the root has no key yet: nothing can have been sealed with it); another
// Windows error when the key file exists but cannot be read.
[[nodiscard]] win::DWORD UnprotectData(std::string_view sealed, std::string* data);

// True when the bytes have the layout of a sealed value (magic and minimum
// length). It says nothing about whether they open.
bool LooksProtected(std::string_view bytes);

}  // namespace platform
