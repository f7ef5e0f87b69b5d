// SPDX-License-Identifier: Zlib
#include "platform/FolderWalk.h"

#include <string.h>

#include "platform/Platform.h"
#include "platform/SystemCalls.h"

namespace {

// The length of the component at p, up to the next separator or the end.
size_t ComponentLength(const char* p)
{
    const char* end = strchr(p, PATH_SEPARATOR);
    return end ? size_t(end - p) : strlen(p);
}

// Moves p past the component of length and its separator.
const char* NextComponent(const char* p, size_t length)
{
    return p + length + (p[length] ? 1 : 0);
}

} // namespace

// Any failure here leaves slot 0 at NO_FILE, which makes each later Enter return false. The root
// is compared with rootIdentity and not passed to accept.
CFolderWalk::CFolderWalk(const char* root, const CFileIdentity& rootIdentity, IdentityTest accept, void* context)
    : m_open(0), m_depth(0), m_entered(false), m_accept(accept), m_context(context), m_rootLength(0), m_pathLength(0)
{
    for (FileHandle& level : m_levels)
        level = NO_FILE;
    m_path[0] = 0;
    m_target[0] = 0;
    size_t length = strlen(root);
    if (length + 1 >= sizeof(m_path))
        return;
    memcpy(m_path, root, length + 1);
    m_rootLength = m_pathLength = length;
    CFileInfo info;
    FileHandle handle = GetSystemCalls().m_openFolder(NO_FILE, nullptr, m_path, &info);
    if (handle == NO_FILE)
        return;
    if (!(info.m_identity == rootIdentity)) {
        GetSystemCalls().m_close(handle);
        return;
    }
    m_levels[0] = handle;
    m_open = 1;
    m_entered = true;
}

CFolderWalk::~CFolderWalk()
{
    CloseFrom(0);
}

void CFolderWalk::CloseFrom(size_t level)
{
    // Goes through the last slot whatever m_open says, because a folder held in that shared slot
    // is not counted in m_open.
    for (size_t i = level; i <= MAX_OPEN_LEVELS; ++i) {
        if (m_levels[i] != NO_FILE)
            GetSystemCalls().m_close(m_levels[i]);
        m_levels[i] = NO_FILE;
    }
    if (m_open > level)
        m_open = level;
}

FileHandle CFolderWalk::Current() const
{
    // Depth 129 has slot 129 to itself; depths 130 and 200 both use slot 130, which holds the
    // deepest level opened.
    return m_levels[m_depth < MAX_OPEN_LEVELS ? m_depth : MAX_OPEN_LEVELS];
}

bool CFolderWalk::BuildTarget(const char* name)
{
    size_t nameLength = strlen(name);
    // The two ones are the separator and the terminator.
    if (m_pathLength + 1 + nameLength + 1 > sizeof(m_target))
        return false;
    memcpy(m_target, m_path, m_pathLength);
    m_target[m_pathLength] = PATH_SEPARATOR;
    memcpy(m_target + m_pathLength + 1, name, nameLength + 1);
    return true;
}

// Going from a/b/c to a/b/d finds shared = 2: slots 0 to 2 stay, slot 3 is closed, and d is opened
// below slot 2. After a failed OpenLevel nothing counts as shared, so the next call opens every
// level below the root again.
bool CFolderWalk::Enter(const char* relative)
{
    if (m_levels[0] == NO_FILE)
        return false;
    // The levels that the new folder shares with the current one, and are
    // held open, stay.
    const char* q = m_entered && m_pathLength > m_rootLength ? m_path + m_rootLength + 1 : "";
    bool matching = m_entered;
    size_t shared = 0;
    size_t depth = 0;
    for (const char* p = relative; *p;) {
        size_t length = ComponentLength(p);
        if (length > 0) {
            ++depth;
            size_t qLength = ComponentLength(q);
            // m_open never exceeds MAX_OPEN_LEVELS, so a level in the last slot is never shared:
            // that slot may hold a deeper folder.
            if (matching && qLength == length && memcmp(p, q, length) == 0 && depth < m_open)
                shared = depth;
            else
                matching = false;
            q = NextComponent(q, qLength);
        }
        p = NextComponent(p, length);
    }
    // From depth 130 on, shared falls short of depth, so even the same folder is opened again.
    if (matching && *q == 0 && depth == m_depth && depth == shared)
        return true; // already there
    size_t relativeLength = strlen(relative);
    // Fails before anything is changed, so the current folder stays usable.
    if (m_rootLength + 1 + relativeLength + 1 > sizeof(m_path))
        return false;
    // Stays false until the last level is open, so that after a failure DeleteHere and
    // RemoveFolderHere refuse to act in a half-entered folder.
    m_entered = false;
    CloseFrom(shared + 1);
    m_path[m_rootLength] = 0;
    m_pathLength = m_rootLength;
    if (relativeLength > 0) {
        m_path[m_rootLength] = PATH_SEPARATOR;
        memcpy(m_path + m_rootLength + 1, relative, relativeLength + 1);
        m_pathLength = m_rootLength + 1 + relativeLength;
    }
    size_t level = 0;
    for (size_t at = m_rootLength + 1; at < m_pathLength;) {
        size_t length = ComponentLength(m_path + at);
        if (length > 0) {
            ++level;
            if (level > shared && !OpenLevel(level, at, length))
                return false;
        }
        at += length + 1;
    }
    m_depth = level;
    m_entered = true;
    return true;
}
