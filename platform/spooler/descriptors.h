// Open descriptors passed along a connection's bytes (SCM_RIGHTS), and which
// of them a program of root's reads for the peer that passed it.
//
// A descriptor goes with the bytes it is sent with: the receiver gets it with
// the read that takes the first of them, and that read ends with them.
// Descriptors that come with bytes read by PipeConnection::Read are closed by
// the kernel unseen, so only a reader that asks for them ever holds one.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/winerror.h"

namespace platform::spooler {

// Sends all the bytes, with the open descriptor attached to them. False
// with the last error set, as PipeConnection::Write.
[[nodiscard]] bool SendWithDescriptor(PipeConnection& connection, const void* data,
                                      std::size_t size, int descriptor);

// Reads what has arrived, up to size bytes, waiting for some, and takes the
// descriptors that came with them into *attached; *count 0 at the end of
// the connection. False with the last error set when the read failed, and
// with ERROR_INVALID_DATA when it brought more than a few descriptors (the
// kernel closed those beyond).
[[nodiscard]] bool ReceiveWithDescriptors(PipeConnection& connection, void* buffer,
                                          std::size_t size, std::size_t* count,
                                          std::vector<FileHandle>* attached);

// Whether root may read the descriptor for the account that opened it, with
// that account's rights and no more: a regular file open for reading on a
// file system that holds data. Reading through an open descriptor asks
// nothing more of the reader than its opening did, except where the kernel
// answers a read itself from what the reader may see (its own file systems:
// proc, sys and the like), whose files are refused. ERROR_SUCCESS, or
// ERROR_INVALID_HANDLE.
win::DWORD ReadableForPeer(int descriptor);

}  // namespace platform::spooler
