// The registry of what a run creates in the temporary directory.
//
// Every file the stub creates there is registered before its first byte is
// written, and every folder right after it is made. When the process exits
// the registry deletes the files, the last registered first, and then
// removes the folders, the most recently made first, each only when it is
// empty: a file or folder that the run did not create is never touched.
// On POSIX, a SIGINT, SIGQUIT, SIGTERM or SIGHUP that ends the stub does the
// same clean-up before the stub ends.
#pragma once

#include "support/StrArray.h"

class TempFileRegistry {
public:
    TempFileRegistry();
    ~TempFileRegistry(); // the clean-up at exit

    void AddFile(const CStr& path);
    void AddDirectory(const CStr& path);

    // Deletes the registered files and then the registered folders; a
    // second call finds nothing more to do. Uses only calls that are safe
    // in a signal handler.
    void DeleteAll();

    CStrArray m_files;
    CStrArray m_directories;
};

// Records a file for deletion at exit; deletes nothing.
void RegisterTempFile(const CStr& path);

// Records a folder that this run made, for removal at exit once empty.
void RegisterTempDirectory(const CStr& path);

// Does now what exit would do with everything registered so far, and
// forgets it: for a process that runs many extractions, such as a fuzzer.
void DeleteRegisteredTempFiles();
