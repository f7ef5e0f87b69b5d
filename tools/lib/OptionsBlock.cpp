// SPDX-License-Identifier: Zlib
#include "OptionsBlock.h"

#include <fstream>
#include <stdexcept>

#include "LittleEndian.h"
#include "Utf8.h"

namespace pack {

// Builds, checks and reads the block of stub options that stands before a package's tail. Each
// block ends with an 8-byte signature and a 32-bit length, so ReadOptionsBlock starts at the tail
// and steps backwards from block to block without an index. Writing and reading share the
// kKnownOptions mask and TitleRefusal, so a title refused by one is refused by the other.
const char kOptionsSignature[8] = {'S', 'F', 'X', 'O', 'P', 'T', '0', '1'};

namespace {

const uint64_t kOptionsFixed = 20; // flags, title length, signature, block length

// The blocks that may stand before the tail, by the six letters of their
// kind (the digest block's signature is whole: "SHA256VD").
enum class BlockKind { None, Digests, Options, Large };

// Expects the full eight characters. An unknown version still returns its kind, with knownVersion
// false, so the reader can report it instead of taking it for the end of the blocks.
BlockKind KindOf(const std::string& signature, bool& knownVersion)
{
    knownVersion = true;
    if (signature == "SHA256VD")
        return BlockKind::Digests;
    std::string kind = signature.substr(0, 6), version = signature.substr(6);
    if (kind == "SFXOPT") {
        knownVersion = version == "01";
        return BlockKind::Options;
    }
    if (kind == "SFXBIG") {
        knownVersion = version == "01";
        return BlockKind::Large;
    }
    return BlockKind::None;
}

} // namespace

// Returns the reason as a phrase for an error message, or an empty string when the title is
// acceptable. An empty title is accepted.
std::string TitleRefusal(const std::string& title)
{
    size_t characters = 0;
    // Counts code points, not bytes, so a two-byte letter is one character toward the limit.
    for (size_t at = 0; at < title.size(); ++characters) {
        uint32_t code;
        size_t length = DecodeUtf8(title, at, code);
        // A length of zero marks a bad sequence; going on with it would leave the loop at the same
        // offset for ever.
        if (length == 0)
            return "it is not valid UTF-8";
        if (code == 0)
            return "it holds a zero byte";
        // Covers the C0 controls, including tab and newline, then DEL and the C1 range.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            return "it holds a control character";
        at += length;
    }
    if (characters > kMaxTitleCharacters)
        return "it is longer than " + std::to_string(kMaxTitleCharacters) + " characters";
    return std::string();
}

uint64_t OptionsBlockSize(const StubOptions& options)
{
    return kOptionsFixed + options.title.size();
}

std::string BuildOptionsBlock(const StubOptions& options)
{
    if (options.flags & ~kKnownOptions)
        throw std::runtime_error("unknown stub option bits " + std::to_string(options.flags & ~kKnownOptions));
    if (!options.title.empty() && !(options.flags & kOptionProgress))
        throw std::runtime_error("a title is only for the progress window");
    std::string refusal = TitleRefusal(options.title);
    if (!refusal.empty())
        throw std::runtime_error("the progress window's title cannot be used: " + refusal);
    std::string block;
    Append32(block, options.flags);
    Append32(block, uint32_t(options.title.size()));
    block += options.title;
    block.append(kOptionsSignature, sizeof(kOptionsSignature));
    // The length counts its own four bytes too. A 5-byte title gives 4 + 4 + 5 + 8 = 21 bytes so
    // far and stores 25, the same as OptionsBlockSize.
    Append32(block, uint32_t(block.size() + 4));
    return block;
}

// packageEnd is the offset just past the tail; bytes after it are not read. Returns false, with
// options untouched, when there is no options block. If it throws, options may already be partly
// filled.
bool ReadOptionsBlock(const std::string& path, uint64_t packageEnd, StubOptions& options)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open");
    auto readAt = [&](uint64_t at, size_t count) {
        std::string bytes(count, '\0');
        in.seekg(std::streamoff(at));
        in.read(&bytes[0], std::streamsize(count));
        if (size_t(in.gcount()) != count)
            throw std::runtime_error(path + ": cannot read the blocks before the tail");
        return bytes;
    };
    auto broken = [&](const std::string& what) { return std::runtime_error(path + ": " + what); };
    if (packageEnd < 16)
        throw broken("too short for a tail");
    // The tail's last four bytes hold its whole length, which leads to where the blocks end.
    uint64_t tailLength = Read32(readAt(packageEnd - 4, 4), 0);
    if (tailLength < 16 || tailLength > packageEnd)
        throw broken("the tail's length does not fit the file");
    bool found = false;
    // Indexed by BlockKind, so it needs one element for each enumerator.
    bool seen[4] = {false, false, false, false};
    // Here at is the end of the block being examined. With packageEnd 1000 and a tail of 100 it
    // starts at 900; the signature and length are read from 888, and a 25-byte block moves it to
    // 875.
    for (uint64_t at = packageEnd - tailLength; at >= 12;) {
        std::string end = readAt(at - 12, 12);
        bool knownVersion;
        BlockKind kind = KindOf(end.substr(0, 8), knownVersion);
        // Bytes that match no signature belong to the package's earlier content, so the walk ends
        // normally.
        if (kind == BlockKind::None)
            break;
        if (!knownVersion)
            throw broken("a block of an unknown version, " + end.substr(0, 8));
        if (seen[int(kind)])
            throw broken("two blocks " + end.substr(0, 8));
        seen[int(kind)] = true;
        uint64_t length = Read32(end, 8);
        // At least 12 means each step moves at backwards and the loop ends; at most at keeps the
        // subtraction from wrapping below zero.
        if (length < 12 || length > at)
            throw broken("the block " + end.substr(0, 8) + " is longer than what precedes it");
        if (kind == BlockKind::Options) {
            std::string block = readAt(at - length, size_t(length));
            // The minimum is tested first so that the subtraction cannot wrap. A block length of
            // 25 must come with a title length of 5.
            if (length < kOptionsFixed || Read32(block, 4) != length - kOptionsFixed)
                throw broken("the options block's lengths do not agree");
            options.flags = Read32(block, 0);
            options.title = block.substr(8, size_t(length - kOptionsFixed));
            if (options.flags & ~kKnownOptions)
                throw broken("the options block holds unknown options");
            if (!TitleRefusal(options.title).empty())
                throw broken("the options block's title is no text: " + TitleRefusal(options.title));
            found = true;
        }
        at -= length;
        // The first archive piece precedes the large package's block.
        if (kind == BlockKind::Large)
            break;
    }
    return found;
}

// Gives one line for each option set, in a fixed order; no flags give an empty list.
std::vector<std::string> DescribeOptions(const StubOptions& options)
{
    std::vector<std::string> lines;
    if (options.flags & kOptionProgress)
        lines.push_back(options.title.empty() ? "progress window, the default title"
                                              : "progress window, title '" + options.title + "'");
    if (options.flags & kOptionPassArguments)
        lines.push_back("pass arguments");
    if (options.flags & kOptionExitCode)
        lines.push_back("exit code of the setup program");
    if (options.flags & kOptionUnattended)
        lines.push_back("unattended");
    return lines;
}

} // namespace pack
