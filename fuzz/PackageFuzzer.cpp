// SPDX-License-Identifier: Zlib
// Fuzz target: reading the package tail, the blocks before it, and joining
// the volumes.
//
// The input is a first volume, optionally followed by up to three
// continuation volumes, each introduced by a mark: "SFXVOL" for a volume
// file of the bytes that follow, "SFXFIFO" for a FIFO in the volume's place
// (the bytes that follow are not used). The first volume is written into
// the scratch folder as setup.exe; when its tail reads, the continuation
// volumes are put under the names that the stub looks for, and the pieces
// are joined into a file of the scratch folder.
//
// Besides crashes and sanitizer reports, the target checks the results
// against a reading of the format of its own, written apart from the
// stub's code on purpose (nothing of package/ but the calls under test):
// the package ends before a PE certificate table (less the signer's zero
// padding) or at the end of the file; the tail's total is below 2^31 or
// the large form's mark; the blocks before the tail are walked back from
// it, each found by its signature and length (the volume digests, the
// large form's sizes, the publisher's options), in any order and each
// kind once, a known kind in a version this reader does not know making
// the package bad, and each block's length agreeing with its fields;
// the large form holds its sizes in its block, its first piece just
// before that block and an empty piece in the tail. The tail is accepted
// exactly when all of that holds, and then gives the same fields. A join
// succeeds exactly when every volume it needs is a regular file no longer
// than what is still to be joined and, with recorded digests, is the one
// recorded; it then gives the first piece followed by the whole of every
// volume up to the one that reaches the total size. The digests are
// computed by the portable SHA-256 code, the join's own by the SHA
// instructions where the processor has them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ScratchFolder.h"
#include "Utf8Decoder.h"
#include "WriteGuard.h"
#include "fs/File.h"
#include "package/Package.h"
#include "package/Sha256.h"
#include "support/Error.h"

namespace {

const char kVolumeMark[] = "SFXVOL";
const char kFifoMark[] = "SFXFIFO";
const size_t kMaxVolumes = 3;
// The longest window title the stub reads: four times what mkpackage
// writes (256 characters of up to four bytes).
const uint32_t kMaxTitle = 1024;
const uint32_t kKnownOptions = 15;     // progress, arguments, exit code, unattended
const uint32_t kLargeMark = 0xFFFFFFFF; // the tail's total in the large form

struct Volume {
    bool fifo = false;
    std::string bytes;
};

std::vector<Volume> SplitVolumes(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<Volume> parts(1);
    size_t start = 0;
    for (;;) {
        size_t volume = input.find(kVolumeMark, start);
        size_t fifo = input.find(kFifoMark, start);
        size_t mark = std::min(volume, fifo);
        if (parts.size() > kMaxVolumes || mark == std::string::npos) {
            parts.back().bytes = input.substr(start);
            return parts;
        }
        parts.back().bytes = input.substr(start, mark - start);
        parts.emplace_back();
        parts.back().fifo = mark == fifo;
        start = mark + (mark == fifo ? std::strlen(kFifoMark) : std::strlen(kVolumeMark));
    }
}

uint64_t Read(const std::string& bytes, int64_t at, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[size_t(at) + size_t(i)]);
    return value;
}

// The package as the format defines it, read without the stub's code.
struct ExpectedTail {
    bool valid = false;
    std::string setupName, volumePrefix;
    uint32_t tailTotal = 0;  // the tail's own field
    int64_t tailPiece = 0;   // the piece inside the tail
    int64_t totalSize = 0, pieceSize = 0, pieceStart = 0;
    int64_t tailStart = 0, tailEnd = 0;
    bool isSigned = false;
    bool large = false;
    bool hasDigests = false;
    std::vector<std::string> digests; // recorded, volume 1 first
    int64_t digestsAt = 0;
    uint32_t options = 0;
    std::string title;
};

// A counted text of the tail: a length that fits what is left of it,
// then that many bytes, none of them zero.
bool TakeText(const std::string& file, int64_t& at, int64_t& remaining, std::string& text)
{
    if (remaining < 4)
        return false;
    int64_t length = int64_t(Read(file, at, 4));
    if (length > remaining - 4)
        return false;
    text = file.substr(size_t(at) + 4, size_t(length));
    if (text.find('\0') != std::string::npos)
        return false;
    at += 4 + length;
    remaining -= 4 + length;
    return true;
}

// The tail that ends at end, without the blocks before it.
ExpectedTail ParseTailAt(const std::string& file, int64_t end)
{
    ExpectedTail tail;
    if (end < 4)
        return tail;
    int64_t tailLength = int64_t(Read(file, end - 4, 4));
    if (tailLength < 16 || tailLength > 0x7FFFFFFF || tailLength > end)
        return tail;
    int64_t at = end - tailLength;
    tail.tailStart = at;
    tail.tailEnd = end;
    int64_t remaining = tailLength - 4;
    if (!TakeText(file, at, remaining, tail.setupName) || remaining < 4)
        return tail;
    tail.tailTotal = uint32_t(Read(file, at, 4));
    if (tail.tailTotal > 0x7FFFFFFF && tail.tailTotal != kLargeMark)
        return tail;
    at += 4;
    remaining -= 4;
    if (!TakeText(file, at, remaining, tail.volumePrefix))
        return tail;
    tail.tailPiece = remaining;
    tail.totalSize = tail.tailTotal;
    tail.pieceSize = remaining;
    tail.pieceStart = at;
    tail.valid = true;
    return tail;
}

// Where the certificate table of a PE file begins, or -1: "MZ", e_lfanew
// at "PE\0\0", a PE32 or PE32+ optional header long enough for the fifth
// data directory, and that directory (a file offset) describing at least
// a certificate header behind the headers, up to the end of the file.
int64_t CertificateTable(const std::string& file)
{
    int64_t size = int64_t(file.size());
    if (size < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return -1;
    int64_t pe = int64_t(Read(file, 0x3C, 4));
    if (pe + 26 > size || file.compare(size_t(pe), 4, std::string("PE\0\0", 4)) != 0)
        return -1;
    int64_t optional = pe + 24;
    int64_t optionalSize = int64_t(Read(file, pe + 20, 2));
    uint64_t magic = Read(file, optional, 2);
    int64_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : -1;
    if (directories < 0 || optionalSize < directories + 40 || optional + directories + 40 > size)
        return -1;
    if (Read(file, optional + directories - 4, 4) < 5)
        return -1;
    int64_t table = int64_t(Read(file, optional + directories + 32, 4));
    int64_t tableSize = int64_t(Read(file, optional + directories + 36, 4));
    if (tableSize < 8 || table < optional + optionalSize || table + tableSize != size)
        return -1;
    return table;
}

// The tail's piece (in the large form empty) starts a ZIP archive: a local
// header, or the end record of an archive without entries.
bool StartsAnArchive(const std::string& file, const ExpectedTail& tail)
{
    if (tail.pieceSize == 0)
        return true;
    if (tail.pieceSize < 4)
        return false;
    std::string start = file.substr(size_t(tail.pieceStart), 4);
    return start == std::string("PK\3\4", 4) || start == std::string("PK\5\6", 4) ||
           start == std::string("PK\6\6", 4);
}

bool IsControlCharacter(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Strict UTF-8 without control characters (C0, DEL, C1): one line of text.
bool IsTitle(const std::string& title)
{
    if (!fuzz::DecodesAsUtf8(title.data(), title.size()))
        return false;
    for (size_t i = 0; i < title.size();) {
        unsigned char lead = uint8_t(title[i]);
        size_t count = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = count == 1 ? lead : lead & (0x7F >> count);
        for (size_t k = 1; k < count; ++k)
            c = c << 6 | (uint8_t(title[i + k]) & 0x3F);
        if (IsControlCharacter(c))
            return false;
        i += count;
    }
    return true;
}

// The blocks that end where the tail begins, walked back from it.
bool ReadBlocks(const std::string& file, ExpectedTail& tail)
{
    bool seenDigests = false, seenLarge = false, seenOptions = false;
    int64_t at = tail.tailStart;
    while (at >= 12) {
        std::string signature = file.substr(size_t(at - 12), 8);
        int64_t length = int64_t(Read(file, at - 4, 4));
        bool* seen = signature == "SHA256VD"               ? &seenDigests
                     : signature.compare(0, 6, "SFXBIG") == 0 ? &seenLarge
                     : signature.compare(0, 6, "SFXOPT") == 0 ? &seenOptions
                                                              : nullptr;
        if (!seen)
            break;
        if ((seen != &seenDigests && signature.compare(6, 2, "01") != 0) || *seen || length < 12 || length > at)
            return false;
        *seen = true;
        int64_t start = at - length;
        if (seen == &seenDigests) {
            // The digests, their count, the signature and the length.
            if (length < 16)
                return false;
            int64_t count = int64_t(Read(file, at - 16, 4));
            if (length != 16 + 32 * count)
                return false;
            tail.hasDigests = true;
            tail.digestsAt = start;
            for (int64_t i = 0; i < count; ++i)
                tail.digests.push_back(file.substr(size_t(start + 32 * i), 32));
        } else if (seen == &seenLarge) {
            // The total, the first piece's length; the piece just before.
            if (length != 28)
                return false;
            uint64_t total = Read(file, start, 8);
            uint64_t piece = Read(file, start + 8, 8);
            if (total >= (uint64_t(1) << 63) || piece > total || piece > uint64_t(start))
                return false;
            tail.large = true;
            tail.totalSize = int64_t(total);
            tail.pieceSize = int64_t(piece);
            tail.pieceStart = start - int64_t(piece);
        } else {
            // The flags, the title's length, the title.
            if (length < 20)
                return false;
            uint32_t flags = uint32_t(Read(file, start, 4));
            int64_t titleLength = int64_t(Read(file, start + 4, 4));
            if ((flags & ~kKnownOptions) != 0 || titleLength > kMaxTitle || length != 20 + titleLength)
                return false;
            tail.options = flags;
            tail.title = file.substr(size_t(start + 8), size_t(titleLength));
            if (!IsTitle(tail.title))
                return false;
        }
        at = start;
    }
    // The sizes are in the tail or in the large block, never in both; in
    // the large form the tail holds no piece.
    return tail.large ? tail.tailTotal == kLargeMark && tail.tailPiece == 0 : tail.tailTotal != kLargeMark;
}

ExpectedTail ParseTail(const std::string& file)
{
    int64_t end = int64_t(file.size());
    bool isSigned = false;
    int64_t table = CertificateTable(file);
    for (int64_t candidate = table; table >= 0 && candidate >= 0 && table - candidate <= 7; --candidate) {
        if (candidate < table && file[size_t(candidate)] != 0)
            break;
        ExpectedTail tail = ParseTailAt(file, candidate);
        if (tail.valid && StartsAnArchive(file, tail)) {
            end = candidate;
            isSigned = true;
            break;
        }
    }
    ExpectedTail tail = ParseTailAt(file, end);
    tail.isSigned = isSigned;
    if (tail.valid)
        tail.valid = ReadBlocks(file, tail);
    return tail;
}

std::string PortableDigest(const std::string& bytes)
{
    CSha256 hash(false);
    hash.Update(bytes.data(), bytes.size());
    unsigned char digest[SHA256_DIGEST_SIZE];
    hash.Finish(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "==PackageFuzzer== %s\n", what);
    std::abort();
}

bool SameTail(const ExpectedTail& expected, const CPackageTail& tail)
{
    return expected.setupName == tail.m_setupName.m_text && expected.volumePrefix == tail.m_volumePrefix.m_text &&
           expected.totalSize == tail.m_totalSize && expected.pieceSize == tail.m_pieceSize &&
           expected.pieceStart == tail.m_pieceAt && expected.tailStart == tail.m_start &&
           expected.tailEnd == tail.m_end && expected.isSigned == tail.m_signed && expected.large == tail.m_large &&
           (expected.hasDigests ? int32_t(expected.digests.size()) : -1) == tail.m_digestCount &&
           (!expected.hasDigests || expected.digestsAt == tail.m_digestsAt) && expected.options == tail.m_options &&
           expected.title == tail.m_title.m_text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchFolder::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder& scratch = fuzz::ScratchFolder::Get();
    const std::vector<Volume> parts = SplitVolumes(data, size);
    const std::string firstPath = scratch.Path() + "/setup.exe";
    const std::string joinedPath = scratch.Path() + "/joined.zip";
    if (!fuzz::WriteBytes(firstPath, parts[0].bytes.data(), parts[0].bytes.size()))
        Fail("cannot write the first volume");
    const ExpectedTail expected = ParseTail(parts[0].bytes);

    {
        CFile stub(OpenForReading(firstPath.c_str()));
        CPackageTail tail;
        bool read = false;
        {
            fuzz::WriteGuard guard(scratch.Path());
            try {
                ReadPackageTail(stub.Get(), firstPath.c_str(), tail);
                read = true;
            } catch (const CError&) {
            }
        }
        if (read != expected.valid)
            Fail(read ? "a broken tail was accepted" : "a sound tail was refused");
        if (read && !SameTail(expected, tail))
            Fail("the tail was read wrong");

        if (read) {
            // The volumes go where the stub looks for them, as long as that
            // is a plain name in the scratch folder.
            std::vector<bool> present;
            for (size_t number = 1; number < parts.size(); ++number) {
                std::string path = GetVolumePath(firstPath.c_str(), tail.m_volumePrefix.m_text, int(number)).m_text;
                bool plain = expected.volumePrefix.find('/') == std::string::npos;
                bool made = plain && (parts[number].fifo ? mkfifo(path.c_str(), 0600) == 0
                                                         : fuzz::WriteBytes(path, parts[number].bytes.data(),
                                                                            parts[number].bytes.size()));
                present.push_back(made);
            }

            // What a join must give, and whether every volume it needs is there.
            std::string wanted = parts[0].bytes.substr(size_t(expected.pieceStart), size_t(expected.pieceSize));
            bool complete = true;
            int64_t missing = expected.totalSize - expected.pieceSize;
            size_t number = 1;
            for (; missing > 0; ++number) {
                // Not a regular file, or longer than what is still missing:
                // refused before it is read.
                if (number >= parts.size() || !present[number - 1] || parts[number].fifo ||
                    int64_t(parts[number].bytes.size()) > missing ||
                    (expected.hasDigests && (number > expected.digests.size() ||
                                             PortableDigest(parts[number].bytes) != expected.digests[number - 1]))) {
                    complete = false;
                    break;
                }
                wanted += parts[number].bytes;
                missing -= int64_t(parts[number].bytes.size());
            }
            // Recorded volumes that the archive does not reach.
            if (complete && expected.hasDigests && number <= expected.digests.size())
                complete = false;

            bool joined = false;
            {
                DeletePath(joinedPath.c_str());
                CFile destination(CreateNewFile(joinedPath.c_str(), 0600, nullptr));
                fuzz::WriteGuard guard(scratch.Path());
                try {
                    JoinVolumes(stub.Get(), firstPath.c_str(), tail, destination.Get(), scratch.Path().c_str());
                    joined = true;
                } catch (const CError&) {
                }
            }
            if (joined != complete)
                Fail(joined ? "joined with a volume missing" : "a complete package failed to join");
            if (joined && fuzz::ReadBytes(joinedPath) != wanted)
                Fail("the joined archive is not the pieces in order");
        }
    }
    scratch.Clean();
    return 0;
}
