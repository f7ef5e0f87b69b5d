// Fuzz target: reading the package tail and joining the volumes.
//
// The input is a first volume, optionally followed by up to two
// continuation volumes, each one introduced by the mark "SFXVOL". The first
// volume is written into the scratch folder as setup.exe; when its tail
// reads, the continuation volumes are written under the names that the
// stub looks for, and the pieces are joined into a file of the scratch
// folder. Besides crashes and sanitizer reports, the target checks the
// results against a reading of the format of its own: the package ends
// before a PE certificate table (less the signer's zero padding) or at the
// end of the file, the tail is accepted exactly when it and the digest
// block before it hold together and then gives the same fields, and a
// join succeeds exactly when every volume it needs is there and, with
// recorded digests, is the one recorded; it then gives the first piece
// followed by the whole of every volume up to the one that reaches the
// total size. The digests are computed by the portable SHA-256 code, the
// join's own by the SHA instructions where the processor has them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "WriteGuard.h"
#include "fs/File.h"
#include "package/Package.h"
#include "package/Sha256.h"
#include "support/Error.h"

namespace {

const char kVolumeMark[] = "SFXVOL";
const size_t kMaxVolumes = 2;

std::vector<std::string> SplitVolumes(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t mark = parts.size() < kMaxVolumes ? input.find(kVolumeMark, start) : std::string::npos;
        if (mark == std::string::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, mark - start));
        start = mark + std::strlen(kVolumeMark);
    }
}

int32_t Read32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return int32_t(value);
}

uint32_t Read16(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

// The tail as the format defines it, read without the stub's code.
struct ExpectedTail {
    bool valid = false;
    std::string setupName, volumePrefix;
    int32_t totalSize = 0, pieceSize = 0;
    int64_t pieceStart = 0;
    int64_t tailStart = 0;
    bool isSigned = false;
    std::vector<std::string> digests; // recorded, volume 1 first
    bool hasDigests = false;
};

// A counted text of the tail: a length that fits what is left of it,
// then that many bytes, none of them zero.
bool TakeText(const std::string& file, int64_t& at, int32_t& remaining, std::string& text)
{
    if (remaining < 4)
        return false;
    int32_t length = Read32(file, size_t(at));
    if (length < 0 || length > remaining - 4)
        return false;
    text = file.substr(size_t(at) + 4, size_t(length));
    if (text.find('\0') != std::string::npos)
        return false;
    at += 4 + length;
    remaining -= 4 + length;
    return true;
}

// The tail that ends at end, without the digest block.
ExpectedTail ParseTailAt(const std::string& file, int64_t end)
{
    ExpectedTail tail;
    if (end < 4)
        return tail;
    int32_t tailLength = Read32(file, size_t(end - 4));
    if (tailLength < 16 || tailLength > end)
        return tail;
    int64_t at = end - tailLength;
    tail.tailStart = at;
    int32_t remaining = tailLength - 4;
    if (!TakeText(file, at, remaining, tail.setupName) || remaining < 4)
        return tail;
    tail.totalSize = Read32(file, size_t(at));
    if (tail.totalSize < 0)
        return tail;
    at += 4;
    remaining -= 4;
    if (!TakeText(file, at, remaining, tail.volumePrefix))
        return tail;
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
    int64_t pe = int64_t(uint32_t(Read32(file, 0x3C)));
    if (pe + 26 > size || file.compare(size_t(pe), 4, std::string("PE\0\0", 4)) != 0)
        return -1;
    int64_t optional = pe + 24;
    int64_t optionalSize = Read16(file, size_t(pe + 20));
    uint32_t magic = Read16(file, size_t(optional));
    int64_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : -1;
    if (directories < 0 || optionalSize < directories + 40 || optional + directories + 40 > size)
        return -1;
    if (uint32_t(Read32(file, size_t(optional + directories - 4))) < 5)
        return -1;
    int64_t table = int64_t(uint32_t(Read32(file, size_t(optional + directories + 32))));
    int64_t tableSize = int64_t(uint32_t(Read32(file, size_t(optional + directories + 36))));
    if (tableSize < 8 || table < optional + optionalSize || table + tableSize != size)
        return -1;
    return table;
}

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
    if (!tail.valid)
        return tail;
    // The digest block: 32-byte digests, their count, "SHA256VD" and the
    // block's length, ending where the tail begins.
    int64_t at = tail.tailStart;
    if (at >= 16 && file.compare(size_t(at - 12), 8, "SHA256VD") == 0) {
        int64_t count = Read32(file, size_t(at - 16));
        int64_t length = int64_t(uint32_t(Read32(file, size_t(at - 4))));
        if (count < 0 || length != 16 + 32 * count || length > at) {
            tail.valid = false;
            return tail;
        }
        tail.hasDigests = true;
        for (int64_t i = 0; i < count; ++i)
            tail.digests.push_back(file.substr(size_t(at - length + 32 * i), 32));
    }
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchFolder::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder& scratch = fuzz::ScratchFolder::Get();
    const std::vector<std::string> parts = SplitVolumes(data, size);
    const std::string firstPath = scratch.Path() + "/setup.exe";
    const std::string joinedPath = scratch.Path() + "/joined.zip";
    if (!fuzz::WriteBytes(firstPath, parts[0].data(), parts[0].size()))
        Fail("cannot write the first volume");
    const ExpectedTail expected = ParseTail(parts[0]);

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
        if (read && (expected.setupName != tail.m_setupName.m_text ||
                     expected.volumePrefix != tail.m_volumePrefix.m_text || expected.totalSize != tail.m_totalSize ||
                     expected.pieceSize != tail.m_pieceSize || expected.pieceStart != tail.m_pieceAt ||
                     expected.isSigned != tail.m_signed ||
                     (expected.hasDigests ? int32_t(expected.digests.size()) : -1) != tail.m_digestCount))
            Fail("the tail was read wrong");

        if (read) {
            // The volumes go where the stub looks for them, as long as that
            // is a plain name in the scratch folder.
            std::vector<bool> present;
            for (size_t number = 1; number < parts.size(); ++number) {
                std::string path = GetVolumePath(firstPath.c_str(), tail.m_volumePrefix.m_text, int(number)).m_text;
                bool plain = expected.volumePrefix.find('/') == std::string::npos;
                present.push_back(plain && fuzz::WriteBytes(path, parts[number].data(), parts[number].size()));
            }

            // What a join must give, and whether every volume it needs is there.
            std::string wanted = parts[0].substr(size_t(expected.pieceStart), size_t(expected.pieceSize));
            bool complete = true;
            int64_t missing = int64_t(expected.totalSize) - expected.pieceSize;
            size_t number = 1;
            for (; missing > 0; ++number) {
                // A volume longer than what is still missing is refused.
                if (number >= parts.size() || !present[number - 1] || int64_t(parts[number].size()) > missing ||
                    (expected.hasDigests && (number > expected.digests.size() ||
                                             PortableDigest(parts[number]) != expected.digests[number - 1]))) {
                    complete = false;
                    break;
                }
                wanted += parts[number];
                missing -= int64_t(parts[number].size());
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
