// SPDX-License-Identifier: Zlib
// ScratchFolder: the one folder in which a fuzz target's process lets the
// stub's code work, emptied after every input.
//
// It lies a few levels deep inside a private root made for the process, so
// that a path climbing out of it by a level or three still lands inside the
// root, where Clean finds it. The root is made in /dev/shm (Linux's memory
// file system) where the process may write there, else in TMPDIR or /tmp,
// and goes when the process exits normally. (Not the tests' scratch
// folder, tests/harness: a fuzz process keeps one folder for millions of
// inputs, and its helpers report failure without throwing.)
#pragma once

#include <string>

namespace fuzz {

class ScratchFolder {
public:
    static ScratchFolder& Get();

    // The folder's full path, without a trailing separator.
    const std::string& Path() const { return m_path; }

    // Removes everything inside the folder, then checks that the root holds
    // nothing but the folders down to it; aborts with a report otherwise.
    void Clean();

private:
    ScratchFolder();
    ~ScratchFolder();

    std::string m_root;
    std::string m_path;
};

// Writes bytes to the file at path, replacing it; false when it cannot.
bool WriteBytes(const std::string& path, const void* data, size_t size);

// The whole content of the file at path; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

} // namespace fuzz
