#include "EntryRules.h"

#include <algorithm>

#include "package/SafeName.h"
#include "platform/Platform.h"
#include "support/Str.h"

namespace mkpackage {
namespace {

std::string WithSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

std::string EntryRefusal(const char* name, size_t storedLength)
{
    // The stub reads each name into a buffer of MAX_PATH bytes.
    if (storedLength >= MAX_PATH)
        return "the name is longer than " + std::to_string(MAX_PATH - 1) + " bytes";
    if (!IsSafeEntryName(name, storedLength))
        return "the stub refuses this name (empty, absolute, a '..' or a device name, a ':', a control "
               "character or one of < > \" | ? *, or a part ending in '.' or a space)";
    return std::string();
}

bool IsFolderEntry(const std::string& name)
{
    return IsFolderEntryName(name.c_str());
}

bool MatchesSetupName(const std::string& name, const std::string& setupName)
{
    if (setupName.empty() || IsFolderEntry(name))
        return false;
    // The stub matches the end of the extracted path, which is the entry's
    // name behind the extraction folder and a separator.
    std::string path = "/" + WithSlashes(name);
    std::string wanted = WithSlashes(setupName);
    return path.size() > wanted.size() && path[path.size() - wanted.size() - 1] == '/' &&
           CStr(path.c_str()).EndsWith(wanted.c_str(), true);
}

} // namespace mkpackage
