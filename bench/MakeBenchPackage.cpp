// MakeBenchPackage: writes the benchmark's package, the same bytes on every
// run for the same case and seed.
//
//   MakeBenchPackage STUB SETUP OUTDIR big|small|many [SEED]
//
// The archive holds many small compressible files in nested folders, a few
// incompressible binaries, one large compressible file and the setup
// program SETUP as bin/noop; the case "many" holds 60,000 files of 64 bytes
// to 4 KiB, nearly the most entries that a package may hold. It is packed behind STUB in three volumes:
// OUTDIR/setup, setup.z01, setup.z02. For the standard tools the first
// archive piece is also written alone, as OUTDIR/setup.piece, so that
// `cat setup.piece setup.z01 setup.z02` gives the archive; OUTDIR/volumes
// lists those three files. The archive is kept (archive.zip) and made
// again only when the case, the seed or the setup program changed; the
// package only when the stub changed too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "ZipWriter.h"

namespace {

const char kVersion[] = "bench-package-1";

struct CaseShape {
    int smallFiles;          // compressible, smallBase to (smallBase << octaves) - 1 bytes each
    uint32_t smallBase;
    uint32_t octaves;
    int binaries;            // incompressible
    uint32_t binaryMin, binaryMax;
    uint32_t largeSize;      // one compressible file
};

CaseShape ShapeOf(const std::string& name)
{
    const uint32_t MiB = 1u << 20;
    if (name == "big")
        return {5000, 1024, 6, 6, 1 * MiB, 10 * MiB, 80 * MiB};
    if (name == "small")
        return {60, 1024, 6, 1, 1 * MiB, 1 * MiB, 256u << 10};
    if (name == "many")
        return {60000, 64, 6, 0, 0, 0, 64u << 10};
    throw std::runtime_error("unknown case " + name + " (big, small or many)");
}

// A generator whose output the standard fixes, mapped to ranges without
// the library's distributions, whose results differ between libraries.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_engine(seed) {}
    uint64_t Next() { return m_engine(); }
    uint32_t Range(uint32_t low, uint32_t high) { return low + uint32_t(Next() % (uint64_t(high) - low + 1)); }

private:
    std::mt19937_64 m_engine;
};

// Text that deflate shrinks to about a third: lines of words drawn from a
// fixed vocabulary, now and then a number.
class CTextSource {
public:
    explicit CTextSource(CRandom& random) : m_random(random)
    {
        for (int i = 0; i < 1024; ++i) {
            std::string word;
            uint32_t length = m_random.Range(2, 10);
            for (uint32_t j = 0; j < length; ++j)
                word += char('a' + m_random.Range(0, 25));
            m_words.push_back(word);
        }
    }

    std::string Make(size_t size)
    {
        std::string text;
        text.reserve(size + 32);
        int column = 0;
        while (text.size() < size) {
            if (m_random.Range(0, 15) == 0)
                text += std::to_string(m_random.Range(0, 99999));
            else
                text += m_words[m_random.Range(0, uint32_t(m_words.size() - 1))];
            if (++column == int(m_random.Range(8, 16))) {
                text += '\n';
                column = 0;
            } else {
                text += ' ';
            }
        }
        text.resize(size);
        return text;
    }

private:
    CRandom& m_random;
    std::vector<std::string> m_words;
};

std::string MakeBinary(CRandom& random, size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        uint64_t value = random.Next();
        for (size_t j = 0; j < 8 && i + j < size; ++j)
            data[i + j] = char((value >> (8 * j)) & 0xFF);
    }
    return data;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    out.close();
    if (!out)
        throw std::runtime_error(path + ": cannot write");
}

// FNV-1a, 64 bits: enough to tell whether an input changed.
std::string Fingerprint(const std::string& data)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : data) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool StampMatches(const std::string& path, const std::string& stamp)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return found == stamp;
}

// A folder path of one to three levels below data/.
std::string MakeFolder(CRandom& random)
{
    static const char* const kLevels[] = {"pkg", "mod", "res"};
    static const uint32_t kWidths[] = {10, 12, 8};
    std::string folder = "data";
    uint32_t depth = random.Range(1, 3);
    for (uint32_t level = 0; level < depth; ++level) {
        char part[16];
        std::snprintf(part, sizeof(part), "/%s%02u", kLevels[level], random.Range(0, kWidths[level] - 1));
        folder += part;
    }
    return folder;
}

struct ArchiveStats {
    uint64_t files = 0;
    uint64_t contentBytes = 0;
};

ArchiveStats WriteArchive(const std::string& path, const CaseShape& shape, const std::string& setupProgram,
                          uint64_t seed)
{
    CRandom random(seed);
    CTextSource text(random);
    ArchiveStats stats;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(path + ": cannot create");
    pack::ZipWriter writer(out);
    auto add = [&](const std::string& name, std::string data, uint32_t mode) {
        pack::ZipEntry entry;
        entry.name = name;
        entry.data = std::move(data);
        entry.unixMode = mode;
        writer.Add(entry);
        ++stats.files;
        stats.contentBytes += entry.data.size();
    };

    add("bin/noop", setupProgram, 0100755);
    static const char* const kExtensions[] = {".txt", ".xml", ".ini", ".html"};
    for (int i = 0; i < shape.smallFiles; ++i) {
        // Sizes spread evenly over the octaves above the base.
        uint32_t octave = random.Range(0, shape.octaves - 1);
        uint32_t size = random.Range(shape.smallBase << octave, (shape.smallBase * 2 << octave) - 1);
        char name[32];
        std::snprintf(name, sizeof(name), "/file%04d%s", i, kExtensions[random.Range(0, 3)]);
        add(MakeFolder(random) + name, text.Make(size), 0100644);
    }
    for (int i = 0; i < shape.binaries; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "bin/module%d.bin", i);
        add(name, MakeBinary(random, random.Range(shape.binaryMin, shape.binaryMax)), 0100644);
    }
    add("data/large/corpus.txt", text.Make(shape.largeSize), 0100644);
    writer.Finish();
    out.close();
    if (!out)
        throw std::runtime_error(path + ": cannot write");
    return stats;
}

uint64_t FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error(path + ": cannot open");
    return uint64_t(in.tellg());
}

// Copies the first count bytes of source to destination.
void WritePrefix(const std::string& source, const std::string& destination, uint64_t count)
{
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 20);
    while (count > 0 && in) {
        std::streamsize chunk = std::streamsize(std::min<uint64_t>(count, buffer.size()));
        in.read(buffer.data(), chunk);
        out.write(buffer.data(), in.gcount());
        count -= uint64_t(in.gcount());
    }
    out.close();
    if (count != 0 || !out)
        throw std::runtime_error(destination + ": cannot write");
}

int Run(int argc, char** argv)
{
    if (argc < 5 || argc > 6) {
        std::cerr << "usage: MakeBenchPackage STUB SETUP OUTDIR big|small|many [SEED]\n";
        return 2;
    }
    const std::string stubPath = argv[1];
    const std::string setupPath = argv[2];
    const std::string outDir = argv[3];
    const std::string caseName = argv[4];
    const uint64_t seed = argc == 6 ? std::stoull(argv[5]) : 20240611;
    const CaseShape shape = ShapeOf(caseName);

    const std::string setupProgram = ReadFile(setupPath);
    const std::string archivePath = outDir + "/archive.zip";
    const std::string archiveStamp = std::string(kVersion) + " case=" + caseName + " seed=" + std::to_string(seed) +
                                     " setup=" + Fingerprint(setupProgram) + "\n";
    if (!StampMatches(archivePath + ".stamp", archiveStamp)) {
        std::remove((archivePath + ".stamp").c_str());
        std::remove((outDir + "/package.stamp").c_str());
        ArchiveStats stats = WriteArchive(archivePath + ".tmp", shape, setupProgram, seed);
        if (std::rename((archivePath + ".tmp").c_str(), archivePath.c_str()) != 0)
            throw std::runtime_error(archivePath + ": cannot rename into place");
        std::ostringstream info;
        info << stats.files << " files, " << stats.contentBytes << " bytes of content\n";
        WriteFile(outDir + "/content", info.str());
        WriteFile(archivePath + ".stamp", archiveStamp);
    }

    const std::string packageStamp =
        archiveStamp + "stub=" + Fingerprint(ReadFile(stubPath)) + " layout=aligned,digests,nodigests\n";
    const std::string firstVolume = outDir + "/setup";
    if (!StampMatches(outDir + "/package.stamp", packageStamp)) {
        pack::PackageOptions options;
        options.setupName = "noop";
        options.volumePrefix = "z";
        // Three volumes of about the same size, the first one holding the stub.
        uint64_t stubSize = FileSize(stubPath);
        uint64_t archiveSize = FileSize(archivePath);
        // (The first volume's padding and digest block come on top: grow
        // the size until two continuation volumes hold the rest.)
        uint64_t whole = stubSize + pack::TailOverhead(options) + archiveSize;
        options.volumeSize = (whole + 2) / 3;
        pack::PackagePlan plan = pack::PlanPackage(stubSize, archiveSize, options);
        for (int tries = 0; plan.volumes.size() > 2 && tries < 64; ++tries) {
            options.volumeSize += 64;
            plan = pack::PlanPackage(stubSize, archiveSize, options);
        }
        if (plan.volumes.size() != 2)
            throw std::runtime_error("the package does not come out as three volumes");
        std::vector<std::string> written = pack::WritePackage(stubPath, archivePath, firstVolume, options);
        WritePrefix(archivePath, outDir + "/setup.piece", plan.firstPiece);
        WriteFile(outDir + "/volumes", outDir + "/setup.piece\n" + written[1] + "\n" + written[2] + "\n");
        // The same package without the volume digests, which the stub
        // then does not hash: the cost of the digests.
        std::filesystem::create_directories(outDir + "/nodigests");
        options.digests = false;
        pack::WritePackage(stubPath, archivePath, outDir + "/nodigests/setup", options);
        WriteFile(outDir + "/package.stamp", packageStamp);
    }

    std::cout << caseName << ": " << ReadFile(outDir + "/content");
    std::cout << caseName << ": archive " << FileSize(archivePath) << " bytes in volumes of "
              << FileSize(firstVolume) << ", " << FileSize(pack::VolumePath(firstVolume, "z", 1)) << ", "
              << FileSize(pack::VolumePath(firstVolume, "z", 2)) << " bytes\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "MakeBenchPackage: " << error.what() << "\n";
        return 1;
    }
}
