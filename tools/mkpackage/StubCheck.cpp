#include "StubCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "package/StubMark.h"

namespace mkpackage {

std::optional<StubTarget> FindStubMark(const std::string& path, uint64_t length)
{
    // Put together here: this program carries the pieces, not the mark.
    const std::string mark = std::string(STUB_MARK_HEAD) + STUB_MARK_BODY;
    const std::string posix = STUB_MARK_POSIX;
    const std::string windows = STUB_MARK_WINDOWS;

    // The mark, the target and the terminator of the text.
    const size_t keep = mark.size() + std::max(posix.size(), windows.size()) + 1;

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    std::string carry;
    for (uint64_t left = length; left > 0;) {
        in.read(buffer.data(), std::streamsize(std::min<uint64_t>(left, buffer.size())));
        size_t got = size_t(in.gcount());
        if (got == 0)
            break;
        left -= got;
        std::string data = carry + std::string(buffer.data(), got);
        for (size_t at = data.find(mark); at != std::string::npos; at = data.find(mark, at + 1)) {
            if (at + keep > data.size() && left > 0)
                break; // the rest comes with the next piece
            std::string target = data.substr(at + mark.size());
            if (target.compare(0, posix.size() + 1, posix + '\0', 0, posix.size() + 1) == 0)
                return StubTarget::Posix;
            if (target.compare(0, windows.size() + 1, windows + '\0', 0, windows.size() + 1) == 0)
                return StubTarget::Windows;
        }
        carry = data.substr(data.size() > keep ? data.size() - keep : 0);
    }
    return std::nullopt;
}

} // namespace mkpackage
