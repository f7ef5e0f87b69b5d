#include "Scratch.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace e2e {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& data, unsigned mode)
{
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    chmod(path.c_str(), mode);
}

uint32_t Crc32(const std::string& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

Tree Snapshot(const fs::path& root)
{
    Tree tree;
    if (!fs::exists(root))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        if (it->is_directory() && !it->is_symlink()) {
            tree[relative] = "dir";
        } else if (it->is_regular_file()) {
            std::string data = ReadFile(it->path());
            std::ostringstream text;
            text << "file " << data.size() << " " << std::hex << Crc32(data);
            tree[relative] = text.str();
        } else {
            tree[relative] = "other";
        }
    }
    return tree;
}

std::string CompareTrees(const Tree& before, const Tree& after)
{
    std::string changes;
    for (const auto& item : after) {
        auto old = before.find(item.first);
        if (old == before.end())
            changes += "+ " + item.first + " (" + item.second + ")\n";
        else if (old->second != item.second)
            changes += "~ " + item.first + " (" + old->second + " -> " + item.second + ")\n";
    }
    for (const auto& item : before)
        if (!after.count(item.first))
            changes += "- " + item.first + "\n";
    return changes;
}

Workspace::Workspace()
{
    std::string pattern = (fs::temp_directory_path() / "sfx-e2e.XXXXXX").string();
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
    m_root = pattern;
    fs::create_directories(Pkg());
    fs::create_directories(Tmp());
    fs::create_directories(Cwd());
    fs::create_directories(Out());
}

Workspace::~Workspace()
{
    if (getenv("SFX_E2E_KEEP"))
        return;
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

Tree Workspace::Current() const
{
    Tree tree;
    for (const auto& item : Snapshot(m_root))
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
    return CompareTrees(m_sealed, Current());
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
    if (m_mounted && umount(m_where.c_str()) != 0)
        umount2(m_where.c_str(), MNT_DETACH);
}

} // namespace e2e
