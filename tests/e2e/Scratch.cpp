// SPDX-License-Identifier: Zlib
#include "Scratch.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace e2e {

// Builds the folders a test works in and tells what a run changed in them. Seal stores a snapshot
// that Changes compares with a fresh one, so Seal has to come first. TmpfsMount ties a mount to
// the life of an object.
Workspace::Workspace()
{
    m_root = m_scratch.Path();
    fs::create_directories(Pkg());
    fs::create_directories(Tmp());
    fs::create_directories(Cwd());
    fs::create_directories(Out());
}

Workspace::~Workspace()
{
    if (getenv("SFX_E2E_KEEP"))
        m_scratch.Keep();
}

Tree Workspace::Current() const
{
    Tree tree;
    // Drops out and all below it, but keeps a sibling such as outer.
    for (const auto& item : sfxtest::SnapshotTree(m_root))
        if (item.first != "out" && item.first.compare(0, 4, "out/") != 0)
            tree.insert(item);
    return tree;
}

void Workspace::Seal()
{
    m_sealed = Current();
}

std::string Workspace::Changes() const
{
    return sfxtest::CompareTrees(m_sealed, Current());
}

TmpfsMount::TmpfsMount(const fs::path& where, const std::string& options, bool readOnly) : m_where(where)
{
    unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0)
        m_mounted = true;
    else
        m_reason = "cannot mount a tmpfs on " + where.string() + ": " + strerror(errno);
}

TmpfsMount::~TmpfsMount()
{
    // A busy mount is detached at once and released when its last user is done.
    if (m_mounted && umount(m_where.c_str()) != 0)
        umount2(m_where.c_str(), MNT_DETACH);
}

} // namespace e2e
