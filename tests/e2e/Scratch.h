// Scratch: the private folders of one end-to-end case, snapshots of their
// trees to prove that a run left nothing behind and wrote nowhere else,
// and small tmpfs mounts for full and read-only temporary directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace e2e {

namespace fs = std::filesystem;

// Every path below a root with what it is: "dir", or "file <size> <crc>".
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const fs::path& root);
// The differences, one per line ("+ new", "- gone", "~ changed"); empty when none.
std::string CompareTrees(const Tree& before, const Tree& after);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& data, unsigned mode = 0644);
uint32_t Crc32(const std::string& data);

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
