// SPDX-License-Identifier: Zlib
// CHeapBuffer: an array from the global allocator that is freed on every
// path out of the scope that holds it. A failed allocation leaves it
// empty (Get() is null); nothing throws.
#pragma once

#include <new>
#include <stddef.h>
#include <stdint.h>

// For plain data (the elements are not constructed): the allocation is
// one block from the global allocator, its size checked here.
template <typename T>
class CHeapBuffer {
public:
    explicit CHeapBuffer(size_t count)
        : m_data(count <= SIZE_MAX / sizeof(T)
                     ? static_cast<T*>(operator new(count ? count * sizeof(T) : 1, std::nothrow))
                     : nullptr)
    {
    }
    ~CHeapBuffer() { operator delete(m_data); }

    CHeapBuffer(const CHeapBuffer&) = delete;
    CHeapBuffer& operator=(const CHeapBuffer&) = delete;

    T* Get() const { return m_data; }

private:
    T* m_data;
};
