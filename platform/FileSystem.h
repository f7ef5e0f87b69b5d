// File-system calls whose form differs between the targets: whether a
// name is taken, a folder for this user alone, and the permission bits of
// a file. Each target has its own implementation file
// (FileSystemPosix.cpp, FileSystemWindows.cpp).
#pragma once

// True when anything at all has the name path: a file, a folder, or a
// symbolic link, which is not followed (a dangling link takes its name
// too). Windows' GetFileAttributesA looks at a link itself as well.
bool NameExists(const char* path);

// Makes the folder path, which must not exist, so that only the current
// user can enter it: mode 0700 on POSIX; on Windows the folder takes the
// access list of the folder it is made in, the user's own temporary
// directory. 0 when it was made, -1 otherwise (an existing name included).
int MakePrivateDirectory(const char* path);

// Sets the permission bits (the low 12 bits of mode) of the file at path
// on POSIX; Windows files have no such bits, and nothing happens there.
void SetPermissionBits(const char* path, unsigned mode);
