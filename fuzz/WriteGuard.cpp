// SPDX-License-Identifier: Zlib
#include "WriteGuard.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemCalls.h"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
int __real_mkdir(const char* path, mode_t mode);
int __real_chmod(const char* path, mode_t mode);
int __real_unlink(const char* path);
int __real_rmdir(const char* path);
}

namespace {

// The guarded folder, resolved; empty while no guard lives.
std::string g_folder;
// The table as it was before the guard: the calls it passes on to.
CSystemCalls g_passed;

bool IsInside(const std::string& resolved)
{
    return resolved == g_folder || resolved.compare(0, g_folder.size() + 1, g_folder + "/") == 0;
}

[[noreturn]] void Report(const char* call, const char* path, const std::string& resolved)
{
    std::fprintf(stderr, "==WriteGuard== %s(\"%s\") reaches %s, outside the scratch folder %s\n", call,
                 path ? path : "", resolved.c_str(), g_folder.c_str());
    std::abort();
}

// What path names once its folder is resolved (the last component is
// left as it is, so that a name still to be made can be judged). A folder
// that does not resolve cannot take a new entry: nothing to judge then.
bool ResolveFolder(const char* path, std::string& resolved)
{
    std::string text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    char buffer[PATH_MAX];
    if (name == "." || name == "..") {
        if (!realpath(text.c_str(), buffer))
            return false;
        resolved = buffer;
        return true;
    }
    if (!realpath(folder.c_str(), buffer))
        return false;
    resolved = std::string(buffer) + (std::strcmp(buffer, "/") == 0 ? "" : "/") + name;
    return true;
}

// Before the call: the entry that path names must be inside.
void CheckBefore(const char* call, const char* path)
{
    std::string resolved;
    if (!g_folder.empty() && path && ResolveFolder(path, resolved) && !IsInside(resolved))
        Report(call, path, resolved);
}

// What an existing path leads to, links followed, must be inside too.
void CheckTarget(const char* call, const char* path)
{
    char buffer[PATH_MAX];
    if (!g_folder.empty() && path && realpath(path, buffer) && !IsInside(buffer))
        Report(call, path, buffer);
}

// The path that an open handle stands for.
std::string HandlePath(FileHandle handle)
{
    char buffer[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(handle);
    ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    std::string path = length > 0 ? std::string(buffer, size_t(length)) : std::string();
    // A file deleted while open is still the one it was.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// A call on an open file: the file must be inside.
void CheckHandle(const char* call, FileHandle handle)
{
    std::string path = HandlePath(handle);
    if (!g_folder.empty() && !path.empty() && !IsInside(path))
        Report(call, path.c_str(), path);
}

// A call on name in an open folder, or on path when folder is NO_FILE.
void CheckNamed(const char* call, FileHandle folder, const char* name, const char* path)
{
    if (folder == NO_FILE) {
        CheckBefore(call, path);
        return;
    }
    std::string inFolder = HandlePath(folder) + "/" + (name ? name : "");
    CheckBefore(call, inFolder.c_str());
}

bool Writes(const char* mode)
{
    return mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
}

// The checking entries of the table.

FileHandle GuardedCreate(const char* path, unsigned mode, bool replace, FileFailure* why)
{
    CheckBefore("create", path);
    FileHandle file = g_passed.m_create(path, mode, replace, why);
    if (file != NO_FILE)
        CheckHandle("create", file);
    return file;
}

bool GuardedWrite(FileHandle file, const void* data, uint32_t size, FileFailure* why)
{
    CheckHandle("write", file);
    return g_passed.m_write(file, data, size, why);
}

int GuardedMakeFolder(const char* path, bool isPrivate)
{
    CheckBefore("mkdir", path);
    return g_passed.m_makeFolder(path, isPrivate);
}

bool GuardedRemoveFolder(FileHandle folder, const char* name, const char* path)
{
    CheckNamed("rmdir", folder, name, path);
    return g_passed.m_removeFolder(folder, name, path);
}

bool GuardedDelete(FileHandle folder, const char* name, const char* path, const CFileIdentity* identity)
{
    CheckNamed("delete", folder, name, path);
    return g_passed.m_delete(folder, name, path, identity);
}

void GuardedSetPermissions(FileHandle file, unsigned mode)
{
    CheckHandle("chmod", file);
    g_passed.m_setPermissions(file, mode);
}

StartResult GuardedStart(const CStartRequest& request, bool, CStartedProcess*)
{
    std::fprintf(stderr, "==WriteGuard== the code under test started %s\n", request.m_path ? request.m_path : "");
    std::abort();
}

} // namespace

extern "C" {

FILE* __wrap_fopen(const char* path, const char* mode)
{
    if (!Writes(mode))
        return __real_fopen(path, mode);
    CheckBefore("fopen", path);
    FILE* stream = __real_fopen(path, mode);
    if (stream)
        CheckTarget("fopen", path);
    return stream;
}

int __wrap_mkdir(const char* path, mode_t mode)
{
    CheckBefore("mkdir", path);
    return __real_mkdir(path, mode);
}

int __wrap_chmod(const char* path, mode_t mode)
{
    CheckBefore("chmod", path);
    CheckTarget("chmod", path);
    return __real_chmod(path, mode);
}

int __wrap_unlink(const char* path)
{
    CheckBefore("unlink", path);
    return __real_unlink(path);
}

int __wrap_rmdir(const char* path)
{
    CheckBefore("rmdir", path);
    return __real_rmdir(path);
}

} // extern "C"

namespace fuzz {

WriteGuard::WriteGuard(const std::string& folder)
{
    std::string resolved;
    char buffer[PATH_MAX];
    g_folder = realpath(folder.c_str(), buffer) ? buffer : (ResolveFolder(folder.c_str(), resolved) ? resolved : folder);
    CSystemCalls& calls = GetSystemCalls();
    g_passed = calls;
    calls.m_create = GuardedCreate;
    calls.m_write = GuardedWrite;
    calls.m_makeFolder = GuardedMakeFolder;
    calls.m_removeFolder = GuardedRemoveFolder;
    calls.m_delete = GuardedDelete;
    calls.m_setPermissions = GuardedSetPermissions;
    calls.m_start = GuardedStart;
}

WriteGuard::~WriteGuard()
{
    GetSystemCalls() = g_passed;
    g_folder.clear();
}

} // namespace fuzz
