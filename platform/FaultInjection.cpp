// SPDX-License-Identifier: Zlib
#include "platform/FaultInjection.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/SystemCalls.h"

namespace {

// Replaces the table of system calls with wrappers that count calls by kind and can make a chosen
// one fail. A wrapper asks Fails first, then either reports a failure or goes on to the real
// table. StartCountingCalls clears the counts and puts the wrappers in, FailCall chooses the call,
// and StopCountingCalls puts the real table back. InstallFaultsFromEnvironment takes the same
// steps from environment variables. The names here are indexed by call kind and serve both the
// fault's text and the counts file.
const char* const kNames[CALL_KIND_COUNT] = {"open",  "create", "read",    "write", "close", "query", "stat", "mkdir",
                                             "rmdir", "delete", "opendir", "chmod", "space", "temp",  "spawn"};

uint64_t s_counts[CALL_KIND_COUNT];
int s_failKind = -1;
// The count at which the call fails, not the number of calls left; 0 matches none, because a count
// is at least 1 when it is compared.
uint64_t s_failAt;
FileFailure s_failWhy = FILE_FAILED;
char s_countsPath[4096];

// Counts the call; true when this one must fail.
bool Fails(int kind)
{
    // The count goes up whatever kind is set to fail, so the counts stay complete. Only the exact
    // number matches: later calls of that kind go through again.
    return ++s_counts[kind] == s_failAt && kind == s_failKind;
}

void Tell(FileFailure* why)
{
    if (why)
        *why = s_failWhy;
}

const CSystemCalls& Real()
{
    return GetRealSystemCalls();
}

FileHandle CountOpen(const char* path, FileFailure* why)
{
    if (Fails(CALL_OPEN)) {
        Tell(why);
        return NO_FILE;
    }
    return Real().m_open(path, why);
}

FileHandle CountCreate(const char* path, unsigned mode, bool replace, FileFailure* why)
{
    if (Fails(CALL_CREATE)) {
        Tell(why);
        return NO_FILE;
    }
    return Real().m_create(path, mode, replace, why);
}

bool CountRead(FileHandle file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got)
{
    // A failing read does not reach the real call, and *got stays as it was.
    return !Fails(CALL_READ) && Real().m_read(file, buffer, size, offset, got);
}

bool CountWrite(FileHandle file, const void* data, uint32_t size, FileFailure* why)
{
    if (Fails(CALL_WRITE)) {
        Tell(why);
        return false;
    }
    return Real().m_write(file, data, size, why);
}

bool CountClose(FileHandle file)
{
    // A failing close has closed the file all the same, as on the system.
    bool fails = Fails(CALL_CLOSE);
    bool closed = Real().m_close(file);
    return closed && !fails;
}

bool CountQuery(FileHandle file, CFileInfo* info)
{
    return !Fails(CALL_QUERY) && Real().m_query(file, info);
}

bool CountStat(FileHandle folder, const char* name, const char* path, bool followLinks, CFileInfo* info)
{
    return !Fails(CALL_STAT) && Real().m_stat(folder, name, path, followLinks, info);
}

int CountMakeFolder(const char* path, bool isPrivate)
{
    return Fails(CALL_MKDIR) ? -1 : Real().m_makeFolder(path, isPrivate);
}

bool CountRemoveFolder(FileHandle folder, const char* name, const char* path)
{
    return !Fails(CALL_RMDIR) && Real().m_removeFolder(folder, name, path);
}

bool CountDelete(FileHandle folder, const char* name, const char* path, const CFileIdentity* identity)
{
    return !Fails(CALL_DELETE) && Real().m_delete(folder, name, path, identity);
}

FileHandle CountOpenFolder(FileHandle parent, const char* name, const char* path, CFileInfo* info)
{
    return Fails(CALL_OPENDIR) ? NO_FILE : Real().m_openFolder(parent, name, path, info);
}

void CountSetPermissions(FileHandle file, unsigned mode)
{
    // There is no result to report through, so a failure here just leaves the permissions unset.
    if (!Fails(CALL_CHMOD))
        Real().m_setPermissions(file, mode);
}

bool CountFreeSpace(const char* folder, uint64_t* bytes)
{
    return !Fails(CALL_SPACE) && Real().m_freeSpace(folder, bytes);
}

uint32_t CountTempFolder(char* buffer, uint32_t size)
{
    return Fails(CALL_TEMP) ? 0 : Real().m_tempFolder(buffer, size);
}

bool s_needsElevation; // a failing start is one that asks for administrator rights

StartResult CountStart(const CStartRequest& request, bool elevated, CStartedProcess* process)
{
    // An elevated start that fails gives START_FAILED even with s_needsElevation, so elevation is
    // not asked for a second time.
    if (Fails(CALL_SPAWN))
        return s_needsElevation && !elevated ? START_NEEDS_ELEVATION : START_FAILED;
    return Real().m_start(request, elevated, process);
}

// The list is positional: its order must follow the members of CSystemCalls.
const CSystemCalls kCounting = {
    CountOpen,         CountCreate, CountRead,       CountWrite,          CountClose,
    CountQuery,        CountStat,   CountMakeFolder, CountRemoveFolder,   CountDelete,
    CountOpenFolder,   CountSetPermissions, CountFreeSpace, CountTempFolder, CountStart,
};

bool s_counting;

void WriteCounts()
{
    FILE* out = fopen(s_countsPath, "w");
    if (!out)
        return;
    for (int kind = 0; kind < CALL_KIND_COUNT; ++kind)
        fprintf(out, "%s %llu\n", kNames[kind], static_cast<unsigned long long>(s_counts[kind]));
    fclose(out);
}

} // namespace

const char* GetSystemCallName(int kind)
{
    return kind >= 0 && kind < CALL_KIND_COUNT ? kNames[kind] : nullptr;
}

int FindSystemCall(const char* name)
{
    for (int kind = 0; kind < CALL_KIND_COUNT; ++kind)
        if (strcmp(kNames[kind], name) == 0)
            return kind;
    return -1;
}

void StartCountingCalls()
{
    memset(s_counts, 0, sizeof(s_counts));
    s_failKind = -1;
    s_failAt = 0;
    // Overwrites the table in use, so calls made through it are counted from here on.
    GetSystemCalls() = kCounting;
    s_counting = true;
}

uint64_t GetCallCount(int kind)
{
    return kind >= 0 && kind < CALL_KIND_COUNT ? s_counts[kind] : 0;
}

// kind must be a valid index, as it is used unchecked. Only one fault is held at a time; a new one
// replaces it.
void FailCall(int kind, uint64_t nth, FileFailure why)
{
    // Comes before the fault is set, because starting clears both the counts and the fault.
    if (!s_counting)
        StartCountingCalls();
    s_failKind = kind;
    // nth counts from now: after five reads, an nth of 2 makes the seventh fail.
    s_failAt = s_counts[kind] + nth;
    s_failWhy = why;
}

void StopCountingCalls()
{
    // The counts are kept, so GetCallCount still answers until the next start.
    GetSystemCalls() = GetRealSystemCalls();
    s_counting = false;
    s_failKind = -1;
}

void InstallFaultsFromEnvironment()
{
    const char* counts = getenv("SFX_CALL_COUNTS");
    const char* fault = getenv("SFX_FAULT");
    if (!counts && !fault)
        return;
    StartCountingCalls();
    // A path that does not fit with its terminator is passed over, and no counts are written at
    // exit.
    if (counts && strlen(counts) < sizeof(s_countsPath)) {
        strcpy(s_countsPath, counts);
        atexit(WriteCounts);
    }
    if (!fault)
        return;
    char name[32];
    unsigned long long nth = 0;
    char cause[16] = "";
    // The form is name:number:cause, with the cause optional: write:3:full makes the third write
    // fail with FILE_DISK_FULL.
    if (sscanf(fault, "%31[a-z]:%llu:%15s", name, &nth, cause) < 2)
        return;
    int kind = FindSystemCall(name);
    FileFailure why = strcmp(cause, "full") == 0      ? FILE_DISK_FULL
                      : strcmp(cause, "missing") == 0 ? FILE_MISSING
                                                      : FILE_FAILED;
    // Matters to spawn alone, as CountStart is what reads it; why is FILE_FAILED for this cause.
    s_needsElevation = strcmp(cause, "elevation") == 0;
    // An unknown name or the number 0 sets no fault, but the calls are still counted.
    if (kind >= 0 && nth > 0)
        FailCall(kind, nth, why);
}
