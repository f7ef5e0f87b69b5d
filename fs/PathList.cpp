// SPDX-License-Identifier: Zlib
#include "fs/PathList.h"

#include <atomic>
#include <initializer_list>
#include <new>
#include <string.h>

#include "platform/Platform.h"

namespace {

const char kRelative = 'r';
const char kFull = 'f';

} // namespace

CPathList::CPathList() : m_baseLength(0), m_path(nullptr), m_last(nullptr), m_spare(nullptr), m_count(0) {}

CPathList::~CPathList()
{
    delete[] m_path;
    for (CBlock* chain : {m_last, m_spare}) {
        while (chain) {
            CBlock* previous = chain->m_previous;
            delete[] chain->m_data;
            delete chain;
            chain = previous;
        }
    }
}

bool CPathList::SetBase(const char* folder)
{
    // The walk spells a relative path out in this buffer, made here as it
    // must not allocate.
    if (!m_path)
        m_path = new (std::nothrow) char[WALK_BUFFER_SIZE];
    m_base.Assign(m_path ? folder : "");
    m_baseLength = m_base.Length();
    return m_baseLength == strlen(folder);
}

// Room for length bytes in the block being filled, else in an emptied
// block or a new one.
char* CPathList::Reserve(uint32_t length)
{
    if (m_last && m_last->m_size - m_last->m_used >= length)
        return m_last->m_data + m_last->m_used;
    if (m_spare && m_spare->m_size >= length) {
        CBlock* block = m_spare;
        m_spare = block->m_previous;
        block->m_previous = m_last;
        block->m_used = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        m_last = block;
        return block->m_data;
    }
    uint32_t size = length > uint32_t(BLOCK_SIZE) ? length : uint32_t(BLOCK_SIZE);
    CBlock* block = new (std::nothrow) CBlock;
    if (!block)
        return nullptr;
    block->m_data = new (std::nothrow) char[size];
    if (!block->m_data) {
        delete block;
        return nullptr;
    }
    block->m_previous = m_last;
    block->m_size = size;
    block->m_used = 0;
    // Whole before a walk can see it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    m_last = block;
    return block->m_data;
}

bool CPathList::Add(const char* path)
{
    size_t length = strlen(path);
    const char* kept = path;
    char mark = kFull;
    if (m_baseLength > 0 && length > m_baseLength + 1 && memcmp(path, m_base.m_text, m_baseLength) == 0 &&
        path[m_baseLength] == PATH_SEPARATOR && length < WALK_BUFFER_SIZE) {
        kept = path + m_baseLength + 1;
        mark = kRelative;
    }
    size_t keptLength = strlen(kept);
    if (keptLength > UINT32_MAX - 2)
        return false;
    uint32_t record = uint32_t(keptLength) + 2;
    char* out = Reserve(record);
    if (!out)
        return false;
    out[0] = mark;
    memcpy(out + 1, kept, keptLength + 1);
    // The record counts once it is whole: one store publishes it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    m_last->m_used += record;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ++m_count;
    return true;
}

void CPathList::VisitNewestFirst(Visitor visit, void* context)
{
    for (CBlock* block = m_last; block; block = block->m_previous) {
        uint32_t end = block->m_used; // one past a record's terminator
        while (end > 0) {
            uint32_t start = end - 1;
            while (start > 0 && block->m_data[start - 1] != 0)
                --start;
            Visit(block->m_data + start, visit, context);
            end = start;
        }
    }
}

void CPathList::GetRecords(const char** records, uint32_t first, uint32_t count) const
{
    uint32_t index = m_count;
    for (const CBlock* block = m_last; block && index > first; block = block->m_previous) {
        uint32_t end = block->m_used;
        while (end > 0 && index > first) {
            uint32_t start = end - 1;
            while (start > 0 && block->m_data[start - 1] != 0)
                --start;
            if (--index < first + count)
                records[index - first] = block->m_data + start;
            end = start;
        }
    }
}

void CPathList::Visit(const char* record, Visitor visit, void* context)
{
    if (record[0] == kFull) {
        visit(record + 1, nullptr, context);
        return;
    }
    size_t length = strlen(record + 1);
    if (m_baseLength + 1 + length < WALK_BUFFER_SIZE) {
        memcpy(m_path, m_base.m_text, m_baseLength);
        m_path[m_baseLength] = PATH_SEPARATOR;
        memcpy(m_path + m_baseLength + 1, record + 1, length + 1);
        visit(m_path, m_path + m_baseLength + 1, context);
    }
}

int CPathList::CompareRecords(const char* left, const char* right)
{
    // Byte order, mark first: the paths inside one folder form one run,
    // in which those of each folder below it form a run again.
    return strcmp(left, right);
}

void CPathList::Clear()
{
    // The newest block is filled again from its start, the others wait as
    // spares; nothing is freed here.
    if (m_last) {
        while (m_last->m_previous) {
            CBlock* block = m_last->m_previous;
            m_last->m_previous = block->m_previous;
            block->m_previous = m_spare;
            m_spare = block;
        }
        m_last->m_used = 0;
    }
    m_count = 0;
    m_base.m_text[0] = 0;
    m_baseLength = 0;
}
