// SPDX-License-Identifier: Zlib
#include "Manifest.h"

#include <regex>
#include <stdexcept>

#include "Failure.h"

namespace mkpackage {
namespace {

// Reads and changes settings in a manifest's text by regular expressions, without building an XML
// tree. The readers return a setting's text or an empty string; the writers splice the change into
// a copy, so the text around it keeps its bytes. Opening supplies the pattern for most tags, and
// its groups are used by number throughout: 1 is the prefix with its colon, 2 the prefix alone, 3
// the attributes, 4 the slash of a self-closing tag.
const char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
const char kCodePageElement[] =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";

// The opening tag of the element with the local name, any prefix.
std::regex Opening(const std::string& name)
{
    // The attributes match as little as possible, so that a closing slash lands in group 4 and not
    // at the end of group 3.
    return std::regex("<(([A-Za-z_][\\w.-]*):)?" + name + "\\b([^>]*?)(/?)>");
}

// Where an element that the asm.v3 namespace holds opens: an
// application element that declares that namespace for its own name.
bool FindAsmV3Application(const std::string& manifest, std::smatch& found)
{
    std::regex application = Opening("application");
    for (auto it = std::sregex_iterator(manifest.begin(), manifest.end(), application); it != std::sregex_iterator();
         ++it) {
        std::string prefix = (*it)[2].str(), attributes = (*it)[3].str();
        // For the prefix asmv3 this looks for xmlns:asmv3="urn:schemas-microsoft-com:asm.v3". A
        // declaration inherited from an outer element does not count.
        std::string declaration = (prefix.empty() ? "xmlns" : "xmlns:" + prefix) + "=\"" + kAsmV3 + "\"";
        if (attributes.find(declaration) != std::string::npos) {
            // The copied match still points into manifest, which must outlive found; its position
            // counts from the start of manifest for later matches too.
            found = *it;
            return true;
        }
    }
    return false;
}

} // namespace

std::string ExecutionLevel(const std::string& manifest)
{
    std::smatch found;
    if (!std::regex_search(manifest, found, Opening("requestedExecutionLevel")))
        return std::string();
    std::smatch level;
    // The second match points into this string, so it needs a name and a life up to the return.
    std::string attributes = found[3].str();
    if (!std::regex_search(attributes, level, std::regex("\\blevel\\s*=\\s*[\"']([^\"']*)[\"']")))
        return std::string();
    return level[1].str();
}

std::string WithExecutionLevel(const std::string& manifest, const std::string& level, const std::string& path)
{
    std::smatch found;
    if (!std::regex_search(manifest, found, Opening("requestedExecutionLevel")))
        throw Failure(path, "the manifest has no requestedExecutionLevel for --elevation to set");
    std::string tag = found[0].str();
    // Works on the tag alone, so a level attribute elsewhere stays untouched. Single quotes around
    // the old value become double ones.
    std::string changed = std::regex_replace(tag, std::regex("\\blevel\\s*=\\s*[\"'][^\"']*[\"']"),
                                             "level=\"" + level + "\"", std::regex_constants::format_first_only);
    // An unchanged tag can also mean that the level was already the wanted one; only a missing
    // level attribute is a failure.
    if (changed == tag && ExecutionLevel(manifest) != level)
        throw Failure(path, "the manifest's requestedExecutionLevel has no level for --elevation to set");
    return manifest.substr(0, size_t(found.position(0))) + changed + manifest.substr(size_t(found.position(0)) + tag.size());
}

std::string ActiveCodePage(const std::string& manifest)
{
    std::smatch found;
    if (!std::regex_search(manifest, found, std::regex("<(([A-Za-z_][\\w.-]*):)?activeCodePage\\b[^>]*>\\s*([^<]*?)\\s*<")))
        return std::string();
    return found[3].str();
}

std::string WithUtf8CodePage(const std::string& manifest, const std::string& path, bool& added)
{
    added = false;
    std::string page = ActiveCodePage(manifest);
    if (!page.empty()) {
        if (page == "UTF-8" || page == "utf-8")
            return manifest;
        throw Failure(path, "the manifest sets activeCodePage " + page + ": the stub takes names beyond ASCII as they "
                            "are only with UTF-8 (set it to UTF-8, or leave the element out for mkpackage to add)");
    }
    added = true;
    std::smatch found;
    // First choice: a windowsSettings that is there already. The inserted element declares its own
    // namespace, so it fits under any prefix.
    if (std::regex_search(manifest, found, Opening("windowsSettings"))) {
        size_t at = size_t(found.position(0));
        std::string prefix = found[1].str();
        // A self-closing element has no inside, so it is split into an opening and a closing tag.
        // Its attributes are kept, as they may declare the prefix.
        if (found[4].str() == "/") // <windowsSettings/>
            return manifest.substr(0, at) + "<" + prefix + "windowsSettings" + found[3].str() + ">" + kCodePageElement +
                   "</" + prefix + "windowsSettings>" + manifest.substr(at + found[0].str().size());
        return manifest.substr(0, at + found[0].str().size()) + kCodePageElement +
               manifest.substr(at + found[0].str().size());
    }
    // Second choice: an application with content. The new windowsSettings takes over its prefix
    // and thereby its namespace; a self-closing application is passed over.
    if (FindAsmV3Application(manifest, found) && found[4].str().empty()) {
        size_t end = size_t(found.position(0)) + found[0].str().size();
        std::string prefix = found[1].str();
        return manifest.substr(0, end) + "<" + prefix + "windowsSettings>" + kCodePageElement + "</" + prefix +
               "windowsSettings>" + manifest.substr(end);
    }
    // Last choice: a whole new application element just before the assembly closes. Its default
    // namespace covers the windowsSettings inside it.
    std::smatch closing;
    if (!std::regex_search(manifest, closing, std::regex("</(([A-Za-z_][\\w.-]*):)?assembly\\s*>")))
        throw Failure(path, "the manifest has no end of its assembly element to add activeCodePage UTF-8 before");
    size_t at = size_t(closing.position(0));
    return manifest.substr(0, at) + "<application xmlns=\"" + kAsmV3 + "\"><windowsSettings>" + kCodePageElement +
           "</windowsSettings></application>" + manifest.substr(at);
}

} // namespace mkpackage
