// SPDX-License-Identifier: Zlib
// Deleting inside a tree without following links.
//
// The walk starts at a folder given by its full path and identity, and
// enters a relative folder one level at a time: each level only when it is
// a real folder (never a symbolic link or junction) whose identity the
// caller's test accepts. Names are then deleted inside the folder entered;
// a link of that name is deleted as a link, never followed. On POSIX each
// level is opened relative to the one above it and names are deleted
// relative to the folder's descriptor; on Windows every level entered is
// held open without delete sharing, so that no folder on the way can be
// renamed or replaced while names in it are deleted by path. Nothing here
// allocates, so a walk may run in a signal handler. The target's own part
// is in FolderWalkPosix.cpp and FolderWalkWindows.cpp.
#pragma once

#include <stddef.h>

#include "platform/FileSystem.h"

class CFolderWalk {
public:
    typedef bool (*IdentityTest)(const CFileIdentity& identity, void* context);

    // root: a full path without trailing separator. The root is entered
    // only when it is a real folder of rootIdentity.
    CFolderWalk(const char* root, const CFileIdentity& rootIdentity, IdentityTest accept, void* context);
    ~CFolderWalk();

    CFolderWalk(const CFolderWalk&) = delete;
    CFolderWalk& operator=(const CFolderWalk&) = delete;

    // Makes relative (a folder path below the root with the target's
    // separator, "" for the root itself) the current folder of the walk;
    // false when some level of it cannot be entered.
    bool Enter(const char* relative);

    // Deletes the file name in the current folder; false when it cannot.
    // identity, where given (DeletionChecksIdentity()), is the file's own:
    // anything else of that name stays, but for a link, which goes as a
    // link.
    bool DeleteHere(const char* name, const CFileIdentity* identity = nullptr);

    // Removes the empty folder name in the current folder, or a link in
    // its place; false when it cannot.
    bool RemoveFolderHere(const char* name);

private:
    // Levels held open; deeper ones share the last slot, the deepest
    // opened again from the last held one when needed.
    static const size_t MAX_OPEN_LEVELS = 130;

    void CloseFrom(size_t level);
    // Opens level (from 1) of the current path, whose name is the
    // nameLength bytes at m_path + nameAt, below the level above it.
    bool OpenLevel(size_t level, size_t nameAt, size_t nameLength);
    FileHandle Current() const;
    // m_path, a separator and name, into m_target; false when too long.
    bool BuildTarget(const char* name);

    FileHandle m_levels[MAX_OPEN_LEVELS + 1]; // the root, then each level entered
    size_t m_open;                            // slots held open, from the root
    size_t m_depth;                           // levels of the current folder
    bool m_entered;                           // the current folder is usable
    IdentityTest m_accept;
    void* m_context;
    char m_path[PATH_BUFFER_SIZE];   // the current folder's full path
    size_t m_rootLength;
    size_t m_pathLength;
    char m_target[PATH_BUFFER_SIZE]; // a name in it, for the calls that take paths
};
