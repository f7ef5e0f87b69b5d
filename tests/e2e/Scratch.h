// SPDX-License-Identifier: Zlib
// Scratch: the private folders of one end-to-end case, whose trees prove
// that a run left nothing behind and wrote nowhere else, and small tmpfs
// mounts for full and read-only temporary directories.
#pragma once

#include <filesystem>
#include <string>

#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

namespace e2e {

namespace fs = std::filesystem;

using sfxtest::Crc32;
using sfxtest::ReadFile;
using sfxtest::Tree;
using sfxtest::WriteFile;

// A fresh folder of its own under the system's temporary directory, with
//   pkg/  the package (the first volume and its continuation volumes)
//   tmp/  the temporary directory of the stub's runs
//   cwd/  the current directory of the runs
//   out/  logs and the setup program's report (not part of any snapshot)
// removed with everything in it at the end of the case.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const fs::path& Root() const { return m_root; }
    fs::path Pkg() const { return m_root / "pkg"; }
    fs::path Tmp() const { return m_root / "tmp"; }
    fs::path Cwd() const { return m_root / "cwd"; }
    fs::path Out() const { return m_root / "out"; }

    // Records the trees of everything but out/: call once the package is
    // written, before the run.
    void Seal();
    // What changed since Seal (empty when nothing did).
    std::string Changes() const;

private:
    Tree Current() const;

    sfxtest::ScratchFolder m_scratch;
    fs::path m_root;
    Tree m_sealed;
};

// A tmpfs mounted on a folder for the life of the object. Mounting needs
// privileges that a machine may not give: then Mounted() is false and
// Reason() says why.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& where, const std::string& options, bool readOnly);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }

private:
    fs::path m_where;
    bool m_mounted = false;
    std::string m_reason;
};

} // namespace e2e
