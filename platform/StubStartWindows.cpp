// SPDX-License-Identifier: Zlib
#include "platform/StubStart.h"

#include "platform/DllSearch.h"
#include "platform/ExceptionHeader.h"

#include <exception>
#include <float.h>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// The default terminate handler prints through the C++ runtime's
// demangler; a stub that throws only CError never needs it, and it alone
// would more than double the program's size.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    abort();
}
} // namespace __gnu_cxx

void HardenProcess()
{
    RestrictDllSearch();
}

// The allocator over the runtime's malloc and free. The stub asks only for
// memory it can do without (new (std::nothrow)) and copes with none; the
// library's own operators would bring its new-handler loop and bad_alloc,
// which the stub never uses. A plain new that finds no memory ends the
// program, as its exception would, uncaught.
void* operator new(size_t size)
{
    void* memory = malloc(size ? size : 1);
    if (!memory)
        abort();
    return memory;
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size ? size : 1);
}

void operator delete(void* memory) noexcept
{
    free(memory);
}

void operator delete[](void* memory) noexcept
{
    free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    free(memory);
}

void operator delete[](void* memory, size_t) noexcept
{
    free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    free(memory);
}

// The thread primitives that the C++ runtime's unwinder and exception
// storage call, for a program that runs one thread (Windows stub only).
//
// With the posix thread model, libgcc's unwinder and its emulated
// thread-local storage call pthread_once, the mutex calls and the key
// calls. Linked from the thread library they bring about 30 KB of thread
// machinery into a program that never starts a thread. On one thread a
// once is a flag, a mutex has nothing to exclude and a key is a slot.

extern "C" {

typedef long OnceFlag;      // pthread_once_t; PTHREAD_ONCE_INIT is 0
typedef intptr_t Mutex;     // pthread_mutex_t
typedef unsigned Key;       // pthread_key_t

enum { kMaxKeys = 16, kNoMemory = 12 /* ENOMEM */ };

static void* s_keyValues[kMaxKeys];
static unsigned s_keyCount;

int pthread_once(OnceFlag* once, void (*function)(void))
{
    if (*once == 0) {
        *once = 1;
        function();
    }
    return 0;
}

int pthread_mutex_init(Mutex*, const void*) { return 0; }
int pthread_mutex_destroy(Mutex*) { return 0; }
int pthread_mutex_lock(Mutex*) { return 0; }
int pthread_mutex_unlock(Mutex*) { return 0; }

// Key destructors run at thread exit; the one thread exits with the
// process, which frees everything, so they are not kept.
int pthread_key_create(Key* key, void (*)(void*))
{
    if (s_keyCount >= kMaxKeys)
        return kNoMemory;
    *key = s_keyCount++;
    return 0;
}

void* pthread_getspecific(Key key)
{
    return key < kMaxKeys ? s_keyValues[key] : nullptr;
}

int pthread_setspecific(Key key, const void* value)
{
    if (key >= kMaxKeys)
        return 22; // EINVAL
    s_keyValues[key] = const_cast<void*>(value);
    return 0;
}

} // extern "C"

// The exception-handling globals that libsupc++ keeps per thread: the
// exceptions being handled and the count of those thrown but not yet
// caught. With one thread they are one static; the library's own
// version would bring its emulated thread-local storage.
struct CExceptionGlobals { // __cxa_eh_globals
    void* m_caughtExceptions;
    unsigned m_uncaughtExceptions;
};

static CExceptionGlobals s_exceptionGlobals;

extern "C" {

CExceptionGlobals* __cxa_get_globals() noexcept
{
    return &s_exceptionGlobals;
}

CExceptionGlobals* __cxa_get_globals_fast() noexcept
{
    return &s_exceptionGlobals;
}

} // extern "C"

// The memory of thrown exceptions, over malloc and free. The library's
// allocator also keeps an emergency pool of about 70 KB, taken from the
// heap when the program starts; the stub throws one exception at a time
// (an error on its way to the box), and a small reserve does the pool's
// work: a throw while the heap is exhausted still reaches the box. Each
// exception is preceded by the runtime's header (ExceptionHeader.h).

enum { kExceptionReserve = 512 };

alignas(CCountedHeader) static char s_exceptionReserve[kExceptionReserve];
static bool s_exceptionReserveTaken;

extern "C" {

void* __cxa_allocate_exception(size_t size) noexcept
{
    size += sizeof(CCountedHeader);
    char* memory = static_cast<char*>(malloc(size));
    if (!memory && !s_exceptionReserveTaken && size <= sizeof s_exceptionReserve) {
        s_exceptionReserveTaken = true;
        memory = s_exceptionReserve;
    }
    if (!memory)
        std::terminate();
    memset(memory, 0, sizeof(CCountedHeader));
    return memory + sizeof(CCountedHeader);
}

void __cxa_free_exception(void* exception) noexcept
{
    char* memory = static_cast<char*>(exception) - sizeof(CCountedHeader);
    if (memory == s_exceptionReserve)
        s_exceptionReserveTaken = false;
    else
        free(memory);
}

} // extern "C"

// The program's entry point, in place of the runtime's start-up object
// crt2.o. The compiler's crtbegin.o and crtend.o stay linked (see
// platform/CMakeLists.txt): crtbegin.o marks the start of the unwind
// tables and crtend.o ends them and holds the static constructor that
// registers them with the unwinder; without the two every throw ends in
// terminate().
//
// The runtime's start-up also sets up native thread-local storage, a
// handler that turns processor faults into C signals, and the
// relocations of data imported from a DLL without dllimport; the stub
// uses no thread-local variable and installs no signal handler, and it is
// linked with --disable-auto-import, so that such an import fails the
// link rather than needing a relocation. What is kept: msvcrt learns that
// this is a GUI program (its own error reports then come as boxes) and
// sets up the arguments and the environment, the FPU is reset as the
// runtime does it, the static constructors run (__main, the compiler's
// own among them), and WinMain's result goes to exit(), which runs what
// atexit() registered, newest first: the static destructors, the
// temporary files' registry among them, whose destructor deletes the
// files.

namespace {

enum { kGuiApp = 2 }; // _GUI_APP

struct CStartupInfo { // _startupinfo
    int m_newMode;
};

// The command line after the program's own name, as WinMain gets it.
char* CommandTail()
{
    char* text = GetCommandLineA();
    bool quoted = false;
    for (; *text && (quoted || (*text != ' ' && *text != '\t')); ++text) {
        if (*text == '"')
            quoted = !quoted;
    }
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

} // namespace

extern "C" {

void __cdecl __set_app_type(int);
int __cdecl __getmainargs(int*, char***, char***, int, CStartupInfo*);
void __cdecl __main();

// atexit() comes with the runtime's start-up, not with msvcrt: this one
// adds to msvcrt's exit list, which exit() runs, newest first.
int __cdecl atexit(void(__cdecl* function)())
{
    return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1;
}

// Windows enters with the stack aligned to 4 bytes, the compiler's code
// expects 16. Only the linker refers to the entry point, by name: "used"
// keeps link-time optimisation from dropping it.
__attribute__((used, force_align_arg_pointer, noreturn)) void WinMainCRTStartup()
{
    __set_app_type(kGuiApp);
    int argumentCount;
    char** arguments;
    char** environment;
    CStartupInfo startupInfo = {0};
    __getmainargs(&argumentCount, &arguments, &environment, 0, &startupInfo);
    _fpreset();
    __main();
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    int show = startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
    exit(WinMain(GetModuleHandleW(nullptr), nullptr, CommandTail(), show));
}

} // extern "C"
