// SPDX-License-Identifier: Zlib
// The registry of what a run creates in the temporary directory.
//
// Every file the stub creates there is registered before it is created,
// and every folder right after it is made, with the folder's identity.
// When the process exits the registry deletes the files, folder by folder
// (a signal's clean-up: the last registered first), and then removes the
// folders, the most recently made first, each only when it is empty: a
// file or folder that the run did not create is never touched. A path
// that cannot be recorded (memory ran out) is deleted at once instead, and
// the caller is told. On POSIX, a SIGINT, SIGQUIT, SIGTERM or SIGHUP that
// ends the stub does the same clean-up, for every registry alive, before
// the stub ends.
//
// The first folder registered (the run's working folder) is the base of
// the lists: the paths inside it are kept relative to it (CPathList), and
// the clean-up deletes them relative to it, one folder level at a time,
// entering only real folders that this run made (CFolderWalk). Whatever a
// program may have put in place of a folder of the run meanwhile — a
// symbolic link, a junction, another folder — is never entered, and a
// link left where a recorded file or folder was is removed as a link, so
// the clean-up can reach nothing outside the working folder.
//
// Recording never holds signals back: a record becomes visible to the
// clean-up in one step, once it is whole.
#pragma once

#include "fs/File.h"
#include "fs/PathList.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "support/Str.h"

class TempFileRegistry {
public:
    TempFileRegistry();
    ~TempFileRegistry(); // the clean-up at exit

    TempFileRegistry(const TempFileRegistry&) = delete;
    TempFileRegistry& operator=(const TempFileRegistry&) = delete;

    // Record path; false when it could not be recorded, and it has then
    // been deleted (a file) or removed (a folder) already. A folder whose
    // identity cannot be had is not recorded.
    bool AddFile(const CStr& path);
    bool AddDirectory(const CStr& path);

    // Records the identity of the file last added, once it has been
    // created, where the clean-up deletes a name only while it is that
    // file (DeletionChecksIdentity(): Windows). False when it could not be
    // recorded: the file is then not deleted at exit.
    bool SetLastFileIdentity(const CFileIdentity& identity);

    // Deletes the registered files and then the registered folders, and
    // forgets them: a second call finds nothing more to do. Allocates
    // nothing and uses only calls that are safe in a signal handler,
    // unless mayAllocate: then, with the cleanup signals held, the files
    // are deleted folder by folder, whatever order they were made in (the
    // walk then enters each folder about once rather than once a file),
    // where the memory for their order can be had.
    void DeleteAll(bool mayAllocate = false);

    // Whether identity is that of a folder the run made.
    bool IsOwnFolder(const CFileIdentity& identity) const;

    CPathList m_files;
    CPathList m_directories;
    TempFileRegistry* m_next; // the next older registry alive, for the signal clean-up

    // The identity recorded for file number index (from 0), or null.
    const CFileIdentity* FileIdentity(uint32_t index) const;

private:
    bool AddIdentity(const CFileIdentity& identity);
    // Makes room for one more identity in an array that the clean-up may
    // read at any time; false when memory runs out.
    static bool Grow(CFileIdentity*& items, uint32_t& capacity, uint32_t count);
    void SortIdentities();
    void DeleteInsideBase(bool mayAllocate);
    // Deletes the files in the order of their paths; false, having done
    // nothing, when that order cannot be had.
    bool DeleteFilesByFolder(CFolderWalk& walk);

    CFileIdentity m_baseIdentity;
    CFileIdentity* m_identities; // of every folder registered
    uint32_t m_identityCount;
    uint32_t m_identityCapacity;
    bool m_sorted;
    CFileIdentity* m_fileIdentities; // of every file, in the order added (Windows)
    uint32_t m_fileIdentityCount;
    uint32_t m_fileIdentityCapacity;
};

// Records a file for deletion at exit; false when it could not be recorded
// (it has been deleted if it existed). Register a file before creating
// it: on Windows an open file cannot be deleted.
bool RegisterTempFile(const CStr& path);

// Records the identity of the file last registered, just created at path
// and open as file (where the clean-up needs it; see
// TempFileRegistry::SetLastFileIdentity). The clean-up deletes no file
// without one, so when it cannot be had the file is closed and deleted
// now, by its name (made a moment ago in the run's own folder), and the
// result is false.
bool RecordTempFileIdentity(CFile& file, const char* path);

// Records a folder that this run made, for removal at exit once empty;
// false when it could not be recorded, and it has been removed again.
bool RegisterTempDirectory(const CStr& path);

// Does now what exit would do with everything registered so far, and
// forgets it: for a process that runs many extractions, such as a fuzzer.
void DeleteRegisteredTempFiles();
