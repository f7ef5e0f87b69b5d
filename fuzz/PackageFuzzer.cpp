// Fuzz target: reading the package tail and joining the volumes.
//
// The input is a first volume, optionally followed by up to two
// continuation volumes, each one introduced by the mark "SFXVOL". The first
// volume is written into the scratch folder as setup.exe; when its tail
// reads, the continuation volumes are written under the names that the
// stub looks for, and the pieces are joined into a file of the scratch
// folder. Besides crashes and sanitizer reports, the target checks the
// results against a reading of the format of its own: the tail is accepted
// exactly when it holds together and then gives the same fields, and a
// join that succeeds gives the first piece followed by the whole of every
// volume up to the one that reaches the total size.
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

// The tail as the format defines it, read without the stub's code.
struct ExpectedTail {
    bool valid = false;
    std::string setupName, volumePrefix;
    int32_t totalSize = 0, pieceSize = 0;
    int64_t pieceStart = 0;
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

ExpectedTail ParseTail(const std::string& file)
{
    ExpectedTail tail;
    int64_t length = int64_t(file.size());
    if (length < 4)
        return tail;
    int32_t tailLength = Read32(file, size_t(length - 4));
    if (tailLength < 16 || tailLength > length)
        return tail;
    int64_t at = length - tailLength;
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
        CFile stub(firstPath.c_str(), "rb");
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
                     expected.pieceSize != tail.m_pieceSize || expected.pieceStart != ftell(stub.Get())))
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
            for (size_t number = 1; missing > 0; ++number) {
                if (number >= parts.size() || !present[number - 1]) {
                    complete = false;
                    break;
                }
                wanted += parts[number];
                missing -= int64_t(parts[number].size());
            }

            bool joined = false;
            {
                CFile destination(joinedPath.c_str(), "wb");
                fuzz::WriteGuard guard(scratch.Path());
                try {
                    JoinVolumes(stub.Get(), firstPath.c_str(), tail, destination.Get());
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
