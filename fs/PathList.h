// SPDX-License-Identifier: Zlib
// CPathList: the registry's compact list of paths.
//
// A path inside the list's base folder is kept as its part behind that
// folder, any other path in full; either way as a zero-terminated text
// behind a one-byte mark, packed into large shared blocks. A run that
// extracts tens of thousands of files so costs a few bytes per path
// rather than a heap block of its own, and growing never moves what is
// already kept. Walking the list and forgetting it allocate and free
// nothing, so both may run in a signal handler; a path added becomes
// visible to a walk in one step, once it is whole, so a walk that a
// signal starts in the middle of Add sees the list as it was before.
#pragma once

#include <stdint.h>

#include "support/Str.h"

class CPathList {
public:
    CPathList();
    ~CPathList();

    CPathList(const CPathList&) = delete;
    CPathList& operator=(const CPathList&) = delete;

    // Paths added from now on that lie inside folder (a full path, no
    // trailing separator) are kept relative to it. False when the copy of
    // folder cannot be had; the list then keeps full paths.
    bool SetBase(const char* folder);
    bool HasBase() const { return m_base.Length() > 0; }
    const char* Base() const { return m_base.m_text; }

    // Keeps path; false when no room could be had, and the list is then as
    // it was.
    bool Add(const char* path);

    uint32_t GetCount() const { return m_count; }

    // Calls visit with the full path of every path kept, the last added
    // first, and with its part behind the base folder and its separator
    // (null for a path kept in full). The texts are valid until visit
    // returns.
    typedef void (*Visitor)(const char* path, const char* relative, void* context);
    void VisitNewestFirst(Visitor visit, void* context);

    // The records of the paths number first to first + count - 1 (from 0,
    // oldest first) into records, for a walk in an order of the caller's:
    // each is valid until the list is cleared and is passed to Visit,
    // which calls visit for it as VisitNewestFirst does. Records compare,
    // with CompareRecords, so that the paths of one folder come together.
    void GetRecords(const char** records, uint32_t first, uint32_t count) const;
    void Visit(const char* record, Visitor visit, void* context);
    static int CompareRecords(const char* left, const char* right);

    // Forgets every path and the base; keeps the blocks for reuse.
    void Clear();

private:
    struct CBlock {
        CBlock* m_previous;
        char* m_data;
        uint32_t m_size;
        uint32_t m_used;
    };

    enum { BLOCK_SIZE = 64 * 1024, WALK_BUFFER_SIZE = 4096 + 1 };

    char* Reserve(uint32_t length);

    CStr m_base;
    uint32_t m_baseLength;
    char* m_path; // WALK_BUFFER_SIZE bytes, for the walk; made with the base
    CBlock* m_last;  // the block being filled; earlier ones behind it
    CBlock* m_spare; // emptied blocks, filled again before new ones are made
    uint32_t m_count;
};
