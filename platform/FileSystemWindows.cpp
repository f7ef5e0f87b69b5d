// SPDX-License-Identifier: Zlib
#include "platform/FileSystem.h"

#include <windows.h>

#include <string.h>

#include "platform/SystemCalls.h"
#include "platform/WideText.h"

namespace {

FileFailure FailureOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return FILE_MISSING;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FILE_EXISTS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return FILE_DISK_FULL;
    default:
        return FILE_FAILED;
    }
}

void Tell(FileFailure* why, FileFailure failure)
{
    if (why)
        *why = failure;
}

HANDLE AsHandle(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

FileHandle AsFile(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<FileHandle>(handle);
}

// NtQueryInformationFile's status block and its class 6, the file's number
// (<winternl.h> names the status codes as our FileFailure does).
struct CStatusBlock {
    LONG_PTR m_status;
    ULONG_PTR m_information;
};
const int kFileInternalInformation = 6;
typedef LONG(NTAPI* InformationFunction)(HANDLE, CStatusBlock*, PVOID, ULONG, int);
InformationFunction s_queryInformation; // the file calls are made by one thread

// What an open file or folder is: its kind, its size where asked for, and
// its number on its volume. The volume serial is left out (m_volume 0):
// asking for it costs more than all the rest of a file's extraction under
// Wine, whose mount manager answers from another process. The number
// alone is enough where identities are compared: the working folder is
// private, every folder below it is opened by name inside one held open,
// and a link or junction is refused, so everything the clean-up meets is
// on the working folder's volume.
bool QueryFileNumber(HANDLE file, CFileInfo* info, bool withSize)
{
    if (!s_queryInformation) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        s_queryInformation = ntdll ? reinterpret_cast<InformationFunction>(reinterpret_cast<void*>(
                                         GetProcAddress(ntdll, "NtQueryInformationFile")))
                                   : nullptr;
        if (!s_queryInformation)
            return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag;
    LARGE_INTEGER number;
    CStatusBlock status;
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag)) ||
        s_queryInformation(file, &status, &number, sizeof(number), kFileInternalInformation) < 0)
        return false;
    bool folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (withSize && !folder && !GetFileSizeEx(file, &size))
        return false;
    info->m_size = uint64_t(size.QuadPart);
    info->m_regular = !folder && !link;
    info->m_folder = folder && !link;
    info->m_link = link;
    info->m_identity.m_volume = 0;
    info->m_identity.m_index = uint64_t(number.QuadPart);
    return true;
}

// Opens what has the name path itself (a link or junction not followed),
// for its attributes only.
HANDLE OpenForAttributes(const wchar_t* path)
{
    return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The real calls.

FileHandle RealOpen(const char* path, FileFailure* why)
{
    wchar_t wide[MAX_PATH];
    if (!ToWide(path, wide, MAX_PATH)) {
        Tell(why, FILE_FAILED);
        return NO_FILE;
    }
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A folder of that name cannot be opened as a file.
        DWORD attributes = GetFileAttributesW(wide);
        Tell(why, attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_NOT_PLAIN
                                                                                                 : FailureOf(error));
        return NO_FILE;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        Tell(why, FILE_NOT_PLAIN);
        return NO_FILE;
    }
    return AsFile(file);
}

FileHandle RealCreate(const char* path, unsigned, bool replace, FileFailure* why)
{
    wchar_t wide[MAX_PATH];
    if (!ToWide(path, wide, MAX_PATH)) {
        Tell(why, FILE_FAILED);
        return NO_FILE;
    }
    // Not inheritable (no security attributes), never through a link: a
    // new file must not exist at all, and an existing one is opened as
    // what has the name, a link itself.
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, replace ? TRUNCATE_EXISTING : CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Tell(why, FailureOf(GetLastError()));
    return AsFile(file);
}

bool RealRead(FileHandle file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got)
{
    OVERLAPPED at;
    memset(&at, 0, sizeof(at));
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD count = 0;
    if (!ReadFile(AsHandle(file), buffer, size, &count, &at)) {
        if (GetLastError() != ERROR_HANDLE_EOF)
            return false;
        count = 0;
    }
    *got = count;
    return true;
}

bool RealWrite(FileHandle file, const void* data, uint32_t size, FileFailure* why)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD count = 0;
        if (!WriteFile(AsHandle(file), bytes, size, &count, nullptr) || count == 0) {
            Tell(why, FailureOf(GetLastError()));
            return false;
        }
        bytes += count;
        size -= count;
    }
    return true;
}

bool RealClose(FileHandle file)
{
    return CloseHandle(AsHandle(file)) != 0;
}

bool RealQuery(FileHandle file, CFileInfo* info)
{
    return QueryFileNumber(AsHandle(file), info, true);
}

bool RealStat(FileHandle, const char*, const char* path, bool followLinks, CFileInfo* info)
{
    wchar_t wide[MAX_PATH];
    if (!path || !*path || !ToWide(path, wide, MAX_PATH))
        return false;
    // Windows' attributes are those of the name itself: a link or junction
    // is seen as one, not as what it leads to.
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    memset(info, 0, sizeof(*info));
    info->m_regular = !folder && !link;
    info->m_folder = folder && (followLinks || !link);
    info->m_link = link;
    if (!followLinks) {
        HANDLE handle = OpenForAttributes(wide);
        if (handle != INVALID_HANDLE_VALUE) {
            QueryFileNumber(handle, info, false);
            CloseHandle(handle);
        }
    }
    return true;
}

// The access list of a private folder: full control for the current
// user, SYSTEM and the Administrators, passed on to everything made in it,
// and nothing from the folder it is made in.
class CPrivateSecurity {
public:
    CPrivateSecurity() : m_ready(false)
    {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD length = 0;
        bool haveUser = GetTokenInformation(token, TokenUser, m_user, sizeof(m_user), &length) != 0;
        CloseHandle(token);
        DWORD systemSize = sizeof(m_system);
        DWORD adminsSize = sizeof(m_admins);
        if (!haveUser || !CreateWellKnownSid(WinLocalSystemSid, nullptr, m_system, &systemSize) ||
            !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, m_admins, &adminsSize))
            return;
        PSID user = reinterpret_cast<TOKEN_USER*>(m_user)->User.Sid;
        const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        if (!InitializeAcl(reinterpret_cast<PACL>(m_acl), sizeof(m_acl), ACL_REVISION) ||
            !AddAccessAllowedAceEx(reinterpret_cast<PACL>(m_acl), ACL_REVISION, inherit, FILE_ALL_ACCESS, user) ||
            !AddAccessAllowedAceEx(reinterpret_cast<PACL>(m_acl), ACL_REVISION, inherit, FILE_ALL_ACCESS, m_system) ||
            !AddAccessAllowedAceEx(reinterpret_cast<PACL>(m_acl), ACL_REVISION, inherit, FILE_ALL_ACCESS, m_admins) ||
            !InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&m_descriptor, TRUE, reinterpret_cast<PACL>(m_acl), FALSE) ||
            !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return;
        m_attributes.nLength = sizeof(m_attributes);
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
        m_ready = true;
    }

    SECURITY_ATTRIBUTES* Get() { return m_ready ? &m_attributes : nullptr; }

private:
    bool m_ready;
    alignas(8) unsigned char m_user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char m_system[SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char m_admins[SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char m_acl[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    SECURITY_DESCRIPTOR m_descriptor;
    SECURITY_ATTRIBUTES m_attributes;
};

int RealMakeFolder(const char* path, bool isPrivate)
{
    wchar_t wide[MAX_PATH];
    if (!ToWide(path, wide, MAX_PATH))
        return -1;
    if (!isPrivate)
        return CreateDirectoryW(wide, nullptr) ? 0 : -1;
    // A folder that is not private is not made at all.
    CPrivateSecurity security;
    return security.Get() && CreateDirectoryW(wide, security.Get()) ? 0 : -1;
}

bool RealRemoveFolder(FileHandle, const char*, const char* path)
{
    wchar_t wide[MAX_PATH];
    return ToWide(path, wide, MAX_PATH) && RemoveDirectoryW(wide);
}

bool RealDelete(FileHandle, const char*, const char* path, const CFileIdentity* identity)
{
    wchar_t wide[MAX_PATH];
    if (!ToWide(path, wide, MAX_PATH))
        return false;
    if (!identity)
        return DeleteFileW(wide) != 0;
    // The name as it is now: the file itself, or a link or junction
    // itself, never what it leads to where Windows can tell. Wine cannot:
    // there the open reaches a link's target, whose identity differs.
    HANDLE file = CreateFileW(wide, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CFileInfo info;
    bool deleted = false;
    if (QueryFileNumber(file, &info, false) && !info.m_folder && (info.m_link || info.m_identity == *identity)) {
        FILE_DISPOSITION_INFO disposition;
        disposition.DeleteFile = TRUE;
        deleted = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
    }
    CloseHandle(file);
    return deleted;
}

FileHandle RealOpenFolder(FileHandle, const char*, const char* path, CFileInfo* info)
{
    wchar_t wide[MAX_PATH];
    if (!ToWide(path, wide, MAX_PATH))
        return NO_FILE;
    // Held without delete sharing: while the handle is open, nobody can
    // rename, remove or replace the folder.
    HANDLE folder = CreateFileW(wide, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return NO_FILE;
    if (!QueryFileNumber(folder, info, false) || !info->m_folder) {
        CloseHandle(folder);
        return NO_FILE;
    }
    return AsFile(folder);
}

void RealSetPermissions(FileHandle, unsigned) {}

bool RealFreeSpace(const char* folder, uint64_t* bytes)
{
    wchar_t wide[MAX_PATH];
    ULARGE_INTEGER available;
    if (!ToWide(folder, wide, MAX_PATH) || !GetDiskFreeSpaceExW(wide, &available, nullptr, nullptr))
        return false;
    *bytes = available.QuadPart;
    return true;
}

uint32_t RealTempFolder(char* buffer, uint32_t size)
{
    // GetTempPath2W gives SYSTEM a folder of its own (Windows 11, and 10
    // with its updates); elsewhere the user's temporary directory.
    typedef DWORD(WINAPI * TempPathFunction)(DWORD, LPWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    TempPathFunction tempPath2 = kernel ? reinterpret_cast<TempPathFunction>(reinterpret_cast<void*>(
                                              GetProcAddress(kernel, "GetTempPath2W")))
                                        : nullptr;
    wchar_t wide[MAX_PATH + 1];
    DWORD length = tempPath2 ? tempPath2(MAX_PATH + 1, wide) : GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH || !FromWide(wide, int(length), buffer, size))
        return 0;
    return uint32_t(strlen(buffer));
}

const CSystemCalls kRealCalls = {
    RealOpen, RealCreate, RealRead, RealWrite, RealClose, RealQuery, RealStat, RealMakeFolder,
    RealRemoveFolder, RealDelete, RealOpenFolder, RealSetPermissions, RealFreeSpace, RealTempFolder,
    RealStartProgram,
};

CSystemCalls s_calls = kRealCalls;

} // namespace

CSystemCalls& GetSystemCalls()
{
    return s_calls;
}

const CSystemCalls& GetRealSystemCalls()
{
    return kRealCalls;
}

bool FitsPathLimit(const char* path)
{
    size_t units = WideLength(path);
    return units > 0 && units <= MAX_PATH;
}

unsigned GetCreationMask()
{
    return 0;
}

bool NameExists(const char* path)
{
    CFileInfo info;
    return s_calls.m_stat(NO_FILE, nullptr, path, true, &info);
}

bool DeletionChecksIdentity()
{
    return true;
}

bool GetCurrentFolder(char* buffer, size_t size)
{
    if (size == 0)
        return false;
    buffer[0] = 0;
    wchar_t wide[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, wide);
    return length > 0 && length < MAX_PATH && FromWide(wide, int(length), buffer, size);
}

bool SetCurrentFolder(const char* path)
{
    wchar_t wide[MAX_PATH];
    return path && ToWide(path, wide, MAX_PATH) && SetCurrentDirectoryW(wide);
}
