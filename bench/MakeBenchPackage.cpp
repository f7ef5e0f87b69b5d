// SPDX-License-Identifier: Zlib
// MakeBenchPackage: writes the benchmark's package, the same bytes on every
// run for the same case and seed (or the same files, for the tree).
//
//   MakeBenchPackage STUB SETUP OUTDIR CASE [SEED]
//   MakeBenchPackage STUB SETUP OUTDIR tree NAME=FOLDER...
//
// The cases: "big" holds many small compressible files in nested folders,
// a few incompressible binaries, one large compressible file and the setup
// program SETUP as bin/noop; "small" the same, about 2 MB; "many" 60,000
// files of 64 bytes to 4 KiB; "entries70k" and "entries200k" as many
// files again in 70,000 and 200,000 entries, with the ZIP64 end records
// that such counts need; "tree" the regular files below each FOLDER, as
// NAME/<path below FOLDER>, in the order of their names, with the mode
// 0644 (symbolic links and other kinds of files left out), next to
// bin/noop. It is packed behind STUB in three volumes: OUTDIR/setup,
// setup.z01, setup.z02. For the standard tools the first archive piece
// is also written alone, as OUTDIR/setup.piece, so that `cat setup.piece
// setup.z01 setup.z02` gives the archive; OUTDIR/volumes lists those three
// files. The archive is kept (archive.zip) and made again only when the
// case, the seed, the tree's files (names, sizes, times) or the setup
// program changed; the package only when the stub changed too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "Zip64Writer.h"
#include "ZipWriter.h"

namespace {

const char kVersion[] = "bench-package-2";

struct CaseShape {
    int smallFiles;          // compressible, smallBase to (smallBase << octaves) - 1 bytes each
    uint32_t smallBase;
    uint32_t octaves;
    int binaries;            // incompressible
    uint32_t binaryMin, binaryMax;
    uint32_t largeSize;      // one compressible file
    bool zip64 = false;      // more entries than the classic end record counts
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
    if (name == "entries70k")
        return {70000, 64, 6, 0, 0, 0, 64u << 10, true};
    if (name == "entries200k")
        return {200000, 64, 6, 0, 0, 0, 64u << 10, true};
    throw std::runtime_error("unknown case " + name + " (big, small, many, entries70k, entries200k or tree)");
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

// The archive being written: by the project's ZIP writer, or by the
// benchmark's ZIP64 one for more entries than the classic end record
// counts. Counts the files and bytes it holds.
class CArchive {
public:
    CArchive(const std::string& path, bool zip64) : m_path(path), m_out(path, std::ios::binary | std::ios::trunc)
    {
        if (!m_out)
            throw std::runtime_error(path + ": cannot create");
        if (zip64)
            m_zip64.emplace(m_out);
        else
            m_zip.emplace(m_out);
    }

    void Add(const std::string& name, std::string data, uint32_t mode)
    {
        ++m_stats.files;
        m_stats.contentBytes += data.size();
        if (m_zip64) {
            m_zip64->Add(name, data, mode);
            return;
        }
        pack::ZipEntry entry;
        entry.name = name;
        entry.data = std::move(data);
        entry.unixMode = mode;
        m_zip->Add(entry);
    }

    ArchiveStats Finish()
    {
        if (m_zip64)
            m_zip64->Finish();
        else
            m_zip->Finish();
        m_out.close();
        if (!m_out)
            throw std::runtime_error(m_path + ": cannot write");
        return m_stats;
    }

private:
    std::string m_path;
    std::ofstream m_out;
    std::optional<pack::ZipWriter> m_zip;
    std::optional<CZip64Writer> m_zip64;
    ArchiveStats m_stats;
};

ArchiveStats WriteArchive(const std::string& path, const CaseShape& shape, const std::string& setupProgram,
                          uint64_t seed)
{
    CRandom random(seed);
    CTextSource text(random);
    CArchive archive(path, shape.zip64);

    archive.Add("bin/noop", setupProgram, 0100755);
    static const char* const kExtensions[] = {".txt", ".xml", ".ini", ".html"};
    for (int i = 0; i < shape.smallFiles; ++i) {
        // Sizes spread evenly over the octaves above the base.
        uint32_t octave = random.Range(0, shape.octaves - 1);
        uint32_t size = random.Range(shape.smallBase << octave, (shape.smallBase * 2 << octave) - 1);
        char name[32];
        std::snprintf(name, sizeof(name), "/file%04d%s", i, kExtensions[random.Range(0, 3)]);
        archive.Add(MakeFolder(random) + name, text.Make(size), 0100644);
    }
    for (int i = 0; i < shape.binaries; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "bin/module%d.bin", i);
        archive.Add(name, MakeBinary(random, random.Range(shape.binaryMin, shape.binaryMax)), 0100644);
    }
    archive.Add("data/large/corpus.txt", text.Make(shape.largeSize), 0100644);
    return archive.Finish();
}

struct TreeFile {
    std::string name;   // in the archive
    std::string path;   // on this machine
    std::string listed; // name, size and time: what the stamp is made of
};

// The regular files below the folders of NAME=FOLDER arguments, ordered by
// their names in the archive.
std::vector<TreeFile> ListTree(const std::vector<std::string>& arguments)
{
    namespace fs = std::filesystem;
    std::vector<TreeFile> files;
    for (const std::string& argument : arguments) {
        size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size())
            throw std::runtime_error("a tree folder is given as NAME=FOLDER, not " + argument);
        const std::string name = argument.substr(0, equals);
        const fs::path folder = argument.substr(equals + 1);
        if (!fs::is_directory(folder))
            throw std::runtime_error(folder.string() + ": not a folder");
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
            if (!item.is_regular_file() || item.is_symlink())
                continue;
            TreeFile file;
            file.name = name + "/" + item.path().lexically_relative(folder).generic_string();
            file.path = item.path().string();
            file.listed = file.name + "\t" + std::to_string(item.file_size()) + "\t" +
                          std::to_string(item.last_write_time().time_since_epoch().count()) + "\n";
            files.push_back(std::move(file));
        }
    }
    std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].name == files[i - 1].name)
            throw std::runtime_error(files[i].name + ": given twice");
    return files;
}

ArchiveStats WriteTreeArchive(const std::string& path, const std::vector<TreeFile>& files,
                              const std::string& setupProgram)
{
    CArchive archive(path, false);
    archive.Add("bin/noop", setupProgram, 0100755);
    for (const TreeFile& file : files)
        archive.Add(file.name, ReadFile(file.path), 0100644);
    return archive.Finish();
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
    const bool tree = argc >= 5 && std::string(argv[4]) == "tree";
    if (argc < 5 || (!tree && argc > 6) || (tree && argc < 6)) {
        std::cerr << "usage: MakeBenchPackage STUB SETUP OUTDIR big|small|many|entries70k|entries200k [SEED]\n"
                     "       MakeBenchPackage STUB SETUP OUTDIR tree NAME=FOLDER...\n";
        return 2;
    }
    const std::string stubPath = argv[1];
    const std::string setupPath = argv[2];
    const std::string outDir = argv[3];
    const std::string caseName = argv[4];

    const std::string setupProgram = ReadFile(setupPath);
    const std::string archivePath = outDir + "/archive.zip";
    std::string archiveStamp = std::string(kVersion) + " case=" + caseName;
    std::vector<TreeFile> treeFiles;
    CaseShape shape{};
    uint64_t seed = 0;
    if (tree) {
        treeFiles = ListTree(std::vector<std::string>(argv + 5, argv + argc));
        std::string listing;
        for (const TreeFile& file : treeFiles)
            listing += file.listed;
        archiveStamp += " files=" + Fingerprint(listing);
    } else {
        shape = ShapeOf(caseName);
        seed = argc == 6 ? std::stoull(argv[5]) : 20240611;
        archiveStamp += " seed=" + std::to_string(seed);
    }
    archiveStamp += " setup=" + Fingerprint(setupProgram) + "\n";
    if (!StampMatches(archivePath + ".stamp", archiveStamp)) {
        std::remove((archivePath + ".stamp").c_str());
        std::remove((outDir + "/package.stamp").c_str());
        ArchiveStats stats = tree ? WriteTreeArchive(archivePath + ".tmp", treeFiles, setupProgram)
                                  : WriteArchive(archivePath + ".tmp", shape, setupProgram, seed);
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
