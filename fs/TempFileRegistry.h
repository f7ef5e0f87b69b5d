// The registry of what a run creates in the temporary directory.
//
// Every file the stub creates there is registered before it is created,
// and every folder right after it is made. When the process exits the
// registry deletes the files, the last registered first, and then removes
// the folders, the most recently made first, each only when it is empty:
// a file or folder that the run did not create is never touched. A path
// that cannot be recorded (memory ran out) is deleted at once instead, and
// the caller is told. On POSIX, a SIGINT, SIGQUIT, SIGTERM or SIGHUP that
// ends the stub does the same clean-up, for every registry alive, before
// the stub ends.
//
// The first folder registered (the run's working folder) is the base of
// the lists: the paths inside it are kept relative to it (CPathList).
#pragma once

#include "fs/PathList.h"
#include "support/Str.h"

class TempFileRegistry {
public:
    TempFileRegistry();
    ~TempFileRegistry(); // the clean-up at exit

    TempFileRegistry(const TempFileRegistry&) = delete;
    TempFileRegistry& operator=(const TempFileRegistry&) = delete;

    // Record path; false when it could not be recorded, and it has then
    // been deleted (a file) or removed (a folder) already.
    bool AddFile(const CStr& path);
    bool AddDirectory(const CStr& path);

    // Deletes the registered files and then the registered folders, and
    // forgets them: a second call finds nothing more to do. Allocates
    // nothing and uses only calls that are safe in a signal handler.
    void DeleteAll();

    CPathList m_files;
    CPathList m_directories;
    TempFileRegistry* m_next; // the next older registry alive, for the signal clean-up
};

// Records a file for deletion at exit; false when it could not be recorded
// (it has been deleted if it existed). Register a file before creating
// it: on Windows an open file cannot be deleted.
bool RegisterTempFile(const CStr& path);

// Records a folder that this run made, for removal at exit once empty;
// false when it could not be recorded, and it has been removed again.
bool RegisterTempDirectory(const CStr& path);

// Does now what exit would do with everything registered so far, and
// forgets it: for a process that runs many extractions, such as a fuzzer.
void DeleteRegisteredTempFiles();
