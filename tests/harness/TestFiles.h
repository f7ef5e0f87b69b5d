// SPDX-License-Identifier: Zlib
// Whole-file reads and writes, and the few other file operations that the
// tests need, on both targets. Every helper throws std::runtime_error when
// the operation fails, so that a failure fails the test that asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxtest {

#ifdef _WIN32
inline constexpr char kNativeSeparator = '\\';
#else
inline constexpr char kNativeSeparator = '/';
#endif

// The whole file.
std::string ReadFile(const std::string& path);
// Writes data as the whole file at path, making its parent folders; on
// POSIX the file then has the permission bits mode.
void WriteFile(const std::string& path, const std::string& data, unsigned mode = 0644);
// Copies the bytes and (POSIX) the permission bits.
void CopyFileBytes(const std::string& from, const std::string& to);
uint64_t FileSize(const std::string& path);

// Whether anything has the name path, a dangling symbolic link included.
bool PathExists(const std::string& path);
// Whether path is a regular file (or a link to one).
bool IsFile(const std::string& path);
// Whether path is a folder (or a link to one).
bool IsDirectory(const std::string& path);
// Makes the folder path and its missing parents; one that exists is fine.
void MakeFolder(const std::string& path);
// Makes the one folder path; false when it exists or cannot be made.
bool MakeNewFolder(const std::string& path);

// The names in folder (not below it), sorted.
std::vector<std::string> ListNames(const std::string& folder);

uint32_t Crc32(const std::string& data);
// size bytes that deflate cannot shrink, the same for the same seed.
std::string NoiseBytes(size_t size, uint32_t seed = 1);
// size bytes of text that deflates well but is not one repeated block.
std::string TextBytes(size_t size);

} // namespace sfxtest
