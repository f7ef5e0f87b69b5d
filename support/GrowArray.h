// CGrowArray: an array of value elements that grows by a fixed step.
//
// The storage is one array-new block of m_capacity elements, all of them
// constructed; slots at m_count and above hold default elements. Growing
// moves the old elements into the new storage with the element type's
// Swap. Nothing removes an element or shrinks the storage. A failed
// enlargement leaves the array as it was and is reported through the
// result only.
#pragma once

#include <new>
#include <stdint.h>

template <class T>
class CGrowArray {
public:
    CGrowArray() : m_data(nullptr), m_count(0), m_capacity(0), m_growBy(10)
    {
        m_data = new (std::nothrow) T[10];
        if (m_data)
            m_capacity = 10;
    }
    virtual ~CGrowArray() { delete[] m_data; }

    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;

    // Enlarges the storage to at least wanted slots, rounded up to whole
    // grow steps, keeping the old elements from firstSlot on. 1 when the
    // storage grew, 0 when nothing changed.
    int SetSize(uint32_t wanted, uint32_t firstSlot)
    {
        if (wanted <= m_capacity || m_growBy == 0)
            return 0;
        uint32_t shortfall = wanted - m_capacity;
        uint32_t growth = shortfall % m_growBy == 0
            ? shortfall
            : ((shortfall + m_growBy) / m_growBy) * m_growBy;
        if (growth > UINT32_MAX - m_capacity)
            return 0;
        uint32_t newCapacity = m_capacity + growth;
        if (firstSlot > newCapacity)
            return 0;
        T* storage = new (std::nothrow) T[newCapacity];
        if (!storage)
            return 0;
        uint32_t kept = newCapacity - firstSlot;
        if (kept > m_capacity)
            kept = m_capacity;
        // The old elements move into the new slots rather than being
        // copied: with a step of 10, copying made every registration of a
        // run with thousands of files reallocate thousands of texts.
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
        if (m_count >= m_capacity && !SetSize(m_count + 1, 0))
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
    uint32_t m_growBy;
};
