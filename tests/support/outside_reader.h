// A program outside the system that reads a store, as an administrator's
// script would: Python's sqlite3 module in a process of its own.
#pragma once

#include <optional>
#include <string>

namespace kttest {

// Opens the SQLite database at path in a python3 process, runs the query and
// closes the connection before the process ends: a database's last
// connection checkpoints its write-ahead log and removes it, with its shared
// memory, as it closes. The rows, a line each with their columns joined by
// '|'; nullopt when the program failed (what it said goes to the test's
// standard error).
std::optional<std::string> QueryFromAnotherProgram(const std::string& path, const std::string& sql);

}  // namespace kttest
