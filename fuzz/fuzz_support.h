// What every fuzz target shares: a private state root for the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ktfuzz {

// The run's own state root: a new folder under TMPDIR (or /tmp) that
// KESTRUNE_ROOT names, removed when the fuzzer exits. Made at the first
// call.
const std::string& StateRoot();

// StateRoot() + "/" + name.
std::string StateFile(const std::string& name);

// Replaces the file's content with the input's bytes; aborts when it cannot,
// as a fuzzer that cannot write its input tests nothing.
void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace ktfuzz
