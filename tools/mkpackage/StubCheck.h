// SPDX-License-Identifier: Zlib
// StubCheck: the stub a package copies: the one installed with mkpackage
// for the target, its mark (which tells a stub from any other file and
// names the target the stub runs on) and its copy with the options'
// resources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mkpackage {

struct Options;
enum class Target;

enum class StubTarget { Posix, Windows };

// The target named by the first stub mark within the first length bytes
// of the file at path; none when the file carries no mark there. Throws
// std::runtime_error when the file cannot be read.
std::optional<StubTarget> FindStubMark(const std::string& path, uint64_t length);

// Throws std::runtime_error when the stub at path (size bytes) already
// carries a package tail or a certificate table: a package or a signed
// file copied as the stub would bring its old payload or signature along.
void CheckIsBareStub(const std::string& path, uint64_t size);

// The stub installed with this program (argv0 when the system does not
// name its file) for the target: the native one beside it; the Windows one
// beside it (as the Windows build installs it) or in share/sfxstub (as the
// POSIX install does). The first that exists, else the first, for the
// message.
std::string DefaultStub(Target target, const char* argv0);

// The stub with the icon, version and manifest of the options, or empty
// when the options change none of them. Everything is checked here,
// before anything is written; throws std::runtime_error.
std::string RewriteStub(const Options& options, const std::string& stub);

} // namespace mkpackage
