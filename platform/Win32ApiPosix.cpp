#include "platform/Win32Api.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size)
{
    if (size == 0)
        return 0;
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length < 0)
        length = 0;
    if (DWORD(length) > size - 1) {
        // Cut short: as on Windows, the result is the buffer's size.
        memcpy(buffer, path, size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    memcpy(buffer, path, size_t(length));
    buffer[length] = 0;
    return DWORD(length);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    const char* setting = getenv("TMPDIR");
    if (!setting || !*setting)
        setting = "/tmp";
    // As on Windows the result is a full path: a relative setting is taken
    // from the current directory, which the launch changes later.
    char dir[4096];
    if (setting[0] == '/') {
        if (strlen(setting) >= sizeof(dir))
            return 0;
        strcpy(dir, setting);
    } else {
        if (!getcwd(dir, sizeof(dir)))
            return 0;
        size_t cwdLength = strlen(dir);
        if (cwdLength + 1 + strlen(setting) >= sizeof(dir))
            return 0;
        if (dir[cwdLength - 1] != '/')
            dir[cwdLength++] = '/';
        strcpy(dir + cwdLength, setting);
    }
    size_t length = strlen(dir);
    bool addSeparator = dir[length - 1] != '/';
    size_t needed = length + (addSeparator ? 1 : 0);
    if (needed + 1 > size)
        return DWORD(needed + 1);
    memcpy(buffer, dir, length);
    if (addSeparator)
        buffer[length] = '/';
    buffer[needed] = 0;
    return DWORD(needed);
}

DWORD GetFileAttributesA(LPCSTR path)
{
    struct stat info;
    if (!path || !*path || stat(path, &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

int lstrlenA(LPCSTR text)
{
    return text ? int(strlen(text)) : 0;
}

LPSTR lstrcatA(LPSTR text, LPCSTR added)
{
    return strcat(text, added);
}

BOOL CreateProcessA(LPCSTR application, LPSTR, void*, void*, BOOL, DWORD, void*,
                    LPCSTR currentDirectory, STARTUPINFOA*, PROCESS_INFORMATION* information)
{
    if (!application || !information)
        return FALSE;
    // posix_spawn reports a program that cannot be executed either through
    // its result or, with glibc, through an exit code 127 of the child; an
    // access test first keeps "not a program" a failure of this call.
    struct stat info;
    if (stat(application, &info) != 0 || !S_ISREG(info.st_mode) || access(application, X_OK) != 0)
        return FALSE;
    char* const argv[] = {const_cast<char*>(application), nullptr};
    // The stub ignores SIGPIPE and SIGXFSZ (StubStart.h); the program gets
    // every signal's default back, as from a shell.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return FALSE;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int result;
    if (currentDirectory) {
        char saved[4096];
        if (!getcwd(saved, sizeof(saved)) || chdir(currentDirectory) != 0) {
            posix_spawnattr_destroy(&attributes);
            return FALSE;
        }
        result = posix_spawn(&pid, application, nullptr, &attributes, argv, environ);
        if (chdir(saved) != 0)
            result = result ? result : EIO;
    } else {
        result = posix_spawn(&pid, application, nullptr, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        return FALSE;
    information->hProcess = reinterpret_cast<HANDLE>(intptr_t(pid));
    information->hThread = nullptr;
    information->dwProcessId = DWORD(pid);
    information->dwThreadId = 0;
    return TRUE;
}

namespace {

// The signals that a wait passes on to the child, and what the process did
// with each before the wait.
const int kPassedSignals[] = {SIGTERM, SIGHUP, SIGINT};
const int kPassedCount = sizeof(kPassedSignals) / sizeof(kPassedSignals[0]);
struct sigaction s_beforeWait[kPassedCount];
bool s_passing[kPassedCount];

pid_t s_waitedChild;
volatile sig_atomic_t s_firstPassed; // the first signal passed on; 0 for none
volatile sig_atomic_t s_sigterms;    // the SIGTERMs that came during the wait

int PassedIndex(int signalNumber)
{
    for (int i = 0; i < kPassedCount; ++i)
        if (kPassedSignals[i] == signalNumber)
            return i;
    return -1;
}

void PassToChild(int signalNumber, siginfo_t* info, void*)
{
    if (signalNumber == SIGTERM && ++s_sigterms >= 2) {
        // A second SIGTERM: no more waiting. It is held back while this
        // handler runs and then meets what the process had before the
        // wait, as any SIGTERM outside the wait does.
        sigaction(SIGTERM, &s_beforeWait[PassedIndex(SIGTERM)], nullptr);
        raise(SIGTERM);
        return;
    }
    if (s_firstPassed == 0)
        s_firstPassed = signalNumber;
    // One from the terminal has reached the child already, which belongs
    // to the same process group; one from a process (kill) has not.
    if (!info || info->si_code <= 0)
        kill(s_waitedChild, signalNumber);
}

} // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD)
{
    pid_t pid = pid_t(reinterpret_cast<intptr_t>(handle));
    s_waitedChild = pid;
    s_firstPassed = 0;
    s_sigterms = 0;
    struct sigaction ignore, savedQuit;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    struct sigaction pass;
    memset(&pass, 0, sizeof(pass));
    pass.sa_sigaction = PassToChild;
    pass.sa_flags = SA_SIGINFO;
    sigfillset(&pass.sa_mask);
    for (int i = 0; i < kPassedCount; ++i) {
        // A signal that the process ignores stays ignored: the child
        // ignores it too, having inherited that.
        s_passing[i] = sigaction(kPassedSignals[i], nullptr, &s_beforeWait[i]) == 0 &&
                       s_beforeWait[i].sa_handler != SIG_IGN;
        if (s_passing[i])
            sigaction(kPassedSignals[i], &pass, nullptr);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (int i = 0; i < kPassedCount; ++i)
        if (s_passing[i])
            sigaction(kPassedSignals[i], &s_beforeWait[i], nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    // The child has ended: the signal that was passed on now ends this
    // process too, through what it had before the wait (the clean-up).
    if (s_firstPassed != 0)
        raise(s_firstPassed);
    return 0;
}

BOOL CloseHandle(HANDLE)
{
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    if (size == 0)
        return 0;
    if (!getcwd(buffer, size)) {
        buffer[0] = 0;
        return 0;
    }
    return DWORD(strlen(buffer));
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    return path && chdir(path) == 0;
}

BOOL DeleteFileA(LPCSTR path)
{
    struct stat info;
    if (lstat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return FALSE;
    return unlink(path) == 0;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    return rmdir(path) == 0;
}

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    // One line per message: a text that ends its own line gets no second
    // line feed, so no empty line follows it.
    if (!text)
        text = "";
    size_t length = strlen(text);
    bool endsLine = length > 0 && text[length - 1] == '\n';
    fprintf(stderr, "%s: %s%s", caption ? caption : "", text, endsLine ? "" : "\n");
    fflush(stderr);
    return 1;
}

int _mkdir(const char* path)
{
    return mkdir(path, 0777) == 0 ? 0 : -1;
}

int _strcmpi(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}
