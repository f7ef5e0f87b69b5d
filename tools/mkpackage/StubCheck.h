// StubCheck: finds the stub's mark in a program, which tells a stub from
// any other file and names the target the stub runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mkpackage {

enum class StubTarget { Posix, Windows };

// The target named by the first stub mark within the first length bytes
// of the file at path; none when the file carries no mark there. Throws
// std::runtime_error when the file cannot be read.
std::optional<StubTarget> FindStubMark(const std::string& path, uint64_t length);

} // namespace mkpackage
