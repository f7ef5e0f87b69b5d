// The Windows and C runtime calls the stub uses, provided on POSIX.
//
// Each call does what the stub expects of it, not everything its Windows
// namesake does: see the comment on each. Only the types, constants and
// fields that the stub touches exist here.
#pragma once

#include <stdint.h>
#include <sys/types.h>

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef void* LPVOID;

#define WINAPI
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define MB_OK 0x0u
#define MB_ICONERROR 0x10u
#define INFINITE 0xFFFFFFFFu

struct STARTUPINFOA {
    DWORD cb;
    DWORD reserved[16];
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// The full path of the running executable (/proc/self/exe) and its length;
// a path that does not fit is cut to size - 1 characters, terminated, and
// the result is size.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// TMPDIR, else /tmp, with one trailing separator; the length stored, or the
// length needed (and nothing stored) when it does not fit.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// INVALID_FILE_ATTRIBUTES when the path cannot be queried; otherwise
// FILE_ATTRIBUTE_DIRECTORY for a folder (symbolic links followed) or
// FILE_ATTRIBUTE_NORMAL.
DWORD GetFileAttributesA(LPCSTR path);

int lstrlenA(LPCSTR text);
LPSTR lstrcatA(LPSTR text, LPCSTR added);

// Starts application (a full path) by path with posix_spawn: argv holds the
// program's name alone, the environment is inherited, the current directory
// is the caller's (or currentDirectory when given). The command line is not
// parsed. hProcess carries the child's pid; hThread is null.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);

// Waits for the child process behind handle to end (waitpid). Meanwhile
// SIGQUIT is ignored, as system() does, and SIGTERM, SIGHUP and SIGINT are
// passed on to the child (one from the terminal reaches it by itself) and
// the wait goes on; once the child has ended, the first of them is raised
// again and meets what the process had set up for it before the wait (the
// stub: its clean-up, then its end by that signal). A second SIGTERM ends
// the wait at once in the same way. Signals that the process ignores stay
// ignored. The time-out must be INFINITE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL DeleteFileA(LPCSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
DWORD GetCurrentProcessId();

// One line on stderr: the caption, ": ", then the text exactly as given,
// and a line feed unless the text ends with one already. Returns as if OK
// was pressed (1).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

int _mkdir(const char* path);
int _strcmpi(const char* a, const char* b);

// The stub's entry point, called by the layer's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
