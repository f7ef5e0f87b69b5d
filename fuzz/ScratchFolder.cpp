// SPDX-License-Identifier: Zlib
#include "ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace fuzz {

// Makes one nested folder per process, empties it on demand, and writes and reads whole files. The
// first call of Get builds the folders under a unique root; later calls return the same object,
// whose destructor deletes the root with everything in it. Clean relies on the two paths the
// constructor sets: it empties m_path, then walks m_root for whatever landed elsewhere.
ScratchFolder& ScratchFolder::Get()
{
    static ScratchFolder folder;
    return folder;
}

ScratchFolder::ScratchFolder()
{
    // A memory file system where there is one: the targets make and remove
    // files for every input, several times faster there than on a disk.
    const char* temp = std::getenv("TMPDIR");
    std::error_code error;
    std::string base = temp && *temp ? temp : "/tmp";
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK | X_OK) == 0)
        base = "/dev/shm";
    std::string pattern = base + "/sfxfuzz.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        std::perror("ScratchFolder: mkdtemp");
        std::abort();
    }
    // mkdtemp has replaced the X's in the buffer itself; resolving links here makes m_root and
    // m_path name real folders.
    m_root = fs::canonical(buffer.data()).string();
    m_path = m_root + "/1/2/3/scratch";
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

void ScratchFolder::Clean()
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_path, error))
        fs::remove_all(entry.path(), error);

    // What remains must be the chain of folders from the root down to the
    // scratch folder, which is empty now.
    std::vector<std::string> strays;
    for (auto it = fs::recursive_directory_iterator(m_root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string path = it->path().string();
        // A path is on the chain when it is a prefix of m_path that stops at a separator or at its
        // end. With m_path R/1/2/3/scratch, R/1/2 passes; R/1/2/3/scr does not, as 'a' follows it.
        bool onChain = m_path.compare(0, path.size(), path) == 0 &&
                       (path.size() == m_path.size() || m_path[path.size()] == '/') &&
                       it->is_directory(error) && !it->is_symlink(error);
        if (!onChain)
            strays.push_back(path);
    }
    if (!strays.empty()) {
        for (const std::string& path : strays)
            std::fprintf(stderr, "==ScratchFolder== %s is outside the scratch folder %s\n", path.c_str(),
                         m_path.c_str());
        // abort runs no destructors, so the root and the strays stay on disk.
        std::abort();
    }
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing flushes the buffer, so a write that fails only now still makes the result false.
    out.close();
    return bool(out);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fuzz
