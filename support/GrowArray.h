// SPDX-License-Identifier: Zlib
// CGrowArray: an array of value elements that grows geometrically.
//
// The storage is one array-new block of m_capacity elements, all of them
// constructed; slots at m_count and above hold default elements. It starts
// with 10 slots and at least doubles whenever it must grow, so that adding
// n elements moves each of them a few times at most, not n / 10 times.
// Growing moves the old elements into the new storage with the element
// type's Swap. Nothing removes an element or shrinks the storage. A failed
// enlargement leaves the array as it was and is reported through the
// result only.
#pragma once

#include <new>
#include <stdint.h>

template <class T>
class CGrowArray {
public:
    enum { INITIAL_CAPACITY = 10 };

    CGrowArray() : m_data(nullptr), m_count(0), m_capacity(0)
    {
        m_data = new (std::nothrow) T[INITIAL_CAPACITY];
        if (m_data)
            m_capacity = INITIAL_CAPACITY;
    }
    virtual ~CGrowArray() { delete[] m_data; }

    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;

    // Enlarges the storage to wanted slots, or to twice the capacity (at
    // least INITIAL_CAPACITY) when that is more, keeping the old elements
    // from firstSlot on. 1 when the storage grew, 0 when nothing changed.
    int SetSize(uint32_t wanted, uint32_t firstSlot)
    {
        if (wanted <= m_capacity)
            return 0;
        uint32_t doubled = m_capacity == 0 ? uint32_t(INITIAL_CAPACITY)
                           : m_capacity > UINT32_MAX / 2 ? UINT32_MAX
                                                         : m_capacity * 2;
        uint32_t newCapacity = wanted > doubled ? wanted : doubled;
        if (firstSlot > newCapacity)
            return 0;
        T* storage = new (std::nothrow) T[newCapacity];
        if (!storage && newCapacity > wanted) {
            // Twice as much is not to be had: what was asked for may be.
            newCapacity = wanted;
            if (firstSlot > newCapacity)
                return 0;
            storage = new (std::nothrow) T[newCapacity];
        }
        if (!storage)
            return 0;
        uint32_t kept = newCapacity - firstSlot;
        if (kept > m_capacity)
            kept = m_capacity;
        // The old elements move into the new slots rather than being
        // copied: nothing is reallocated but the slots themselves.
        for (uint32_t i = 0; i < kept; ++i)
            storage[firstSlot + i].Swap(m_data[i]);
        delete[] m_data;
        m_data = storage;
        m_capacity = newCapacity;
        return 1;
    }

    // Appends a copy of element; 0 when the storage could not grow, and the
    // element is then dropped.
    int Add(const T& element)
    {
        if (m_count >= m_capacity && (m_count == UINT32_MAX || !SetSize(m_count + 1, 0)))
            return 0;
        m_data[m_count] = element;
        ++m_count;
        return 1;
    }

    uint32_t GetCount() const { return m_count; }
    T& operator[](uint32_t index) { return m_data[index]; }
    const T& operator[](uint32_t index) const { return m_data[index]; }

    T* m_data;
    uint32_t m_count;
    uint32_t m_capacity;
};
