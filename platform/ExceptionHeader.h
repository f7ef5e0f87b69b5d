// SPDX-License-Identifier: Zlib
// The header that the C++ runtime (libsupc++) puts before every thrown
// object, laid out as in its unwind-cxx.h: a reference count, then the
// ABI's __cxa_exception, which ends with the unwinder's own header. The
// Windows stub's exception allocator (StubStartWindows.cpp) needs its
// size; the runtime fills it in. tests/stub checks it against the
// runtime's.
#pragma once

#include <unwind.h>

struct CThrownHeader { // __cxa_exception
    void* m_exceptionType;
    void (*m_exceptionDestructor)(void*);
    void (*m_unexpectedHandler)();
    void (*m_terminateHandler)();
    CThrownHeader* m_nextException;
    int m_handlerCount;
    int m_handlerSwitchValue;
    const unsigned char* m_actionRecord;
    const unsigned char* m_languageSpecificData;
    _Unwind_Ptr m_catchTemp;
    void* m_adjustedPtr;
    _Unwind_Exception m_unwindHeader;
};

struct CCountedHeader { // __cxa_refcounted_exception
    int m_referenceCount;
    CThrownHeader m_exception;
};
