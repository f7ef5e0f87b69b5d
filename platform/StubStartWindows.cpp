#include "platform/StubStart.h"

#include "platform/DllSearch.h"

#include <new>
#include <stdint.h>
#include <stdlib.h>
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
