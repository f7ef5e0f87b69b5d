// Shared pieces of the extraction tests: a fresh scratch folder per test
// holding the archive (archive.zip) and the extraction target (out), ZIP
// entries built at run time, and helpers that read back what was written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "ZipWriter.h"
#include "package/SetupExtractor.h"
#include "package/ZipExtractor.h"
#include "support/Error.h"

namespace extract_test {

namespace fs = std::filesystem;

#ifdef _WIN32
const char kSep = '\\';
inline int ProcessId() { return _getpid(); }
#else
const char kSep = '/';
inline int ProcessId() { return int(getpid()); }
#endif

// name with both kinds of separator turned into the target's own.
inline std::string Native(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = kSep;
    return name;
}

inline pack::ZipEntry Entry(const std::string& name, const std::string& data,
                            uint16_t method = pack::kMethodDeflated)
{
    pack::ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

// size bytes that deflate does not shrink, the same for the same seed.
inline std::string NoiseBytes(size_t size, uint32_t seed = 1)
{
    std::string out(size, '\0');
    uint32_t state = seed;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return out;
}

// size bytes of text that deflates well but is not one repeated block.
inline std::string TextBytes(size_t size)
{
    std::string out;
    for (unsigned line = 0; out.size() < size; ++line)
        out += "line " + std::to_string(line) + " of the payload\n";
    out.resize(size);
    return out;
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
}

inline bool IsFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file)
        fclose(file);
    return file != nullptr;
}

// The whole content of the file at path; a test failure when it cannot be
// read.
inline std::string ReadBytes(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return std::string();
    }
    std::string out;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.append(buffer, got);
    fclose(file);
    return out;
}

// Equality of file contents, without a line-by-line diff of megabytes.
inline testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    size_t at = size_t(std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()),
                                     expected.begin())
                           .first -
                       actual.begin());
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; they differ from byte " << at;
}

// Every path below root, relative and with '/', folders ending in '/',
// sorted: the exact picture of what a run left there.
inline std::vector<std::string> ListTree(const std::string& root)
{
    std::vector<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_directory())
            relative += '/';
        out.push_back(relative);
    }
    EXPECT_FALSE(error) << root << ": " << error.message();
    std::sort(out.begin(), out.end());
    return out;
}

// The message of the error that extractor.ExtractAll(target) throws, or
// the empty text when it succeeds. Every error must leave ExtractAll as a
// plain CError, whatever its origin inside.
inline std::string ExtractInto(CZipExtractor& extractor, const std::string& target)
{
    try {
        extractor.ExtractAll(target.c_str());
    } catch (const CError& error) {
        EXPECT_TRUE(typeid(error) == typeid(CError)) << "thrown as " << typeid(error).name();
        return error.m_message.m_text;
    }
    return std::string();
}

// The message of the error that extractor.Open() throws; empty when none.
inline std::string OpenError(CZipExtractor& extractor)
{
    try {
        extractor.Open();
    } catch (const CError& error) {
        return error.m_message.m_text;
    }
    return std::string();
}

// The paths that a CSetupExtractor has recorded, in order.
inline std::vector<std::string> Listed(const CSetupExtractor& extractor)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < extractor.m_extractedFiles.m_count; ++i)
        out.push_back(extractor.m_extractedFiles[i].m_text);
    return out;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static unsigned s_counter;
        fs::path base = fs::temp_directory_path();
        for (;;) {
            fs::path dir = base / ("sfx-extract-" + std::to_string(ProcessId()) + "-" + std::to_string(++s_counter));
            std::error_code error;
            if (fs::create_directory(dir, error)) {
                m_scratch = dir.string();
                break;
            }
            ASSERT_FALSE(error) << dir.string() << ": " << error.message();
        }
        m_archive = m_scratch + kSep + "archive.zip";
        m_target = m_scratch + kSep + "out";
    }

    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(m_scratch, error);
    }

    void WriteArchive(const std::vector<pack::ZipEntry>& entries) { WriteBytes(m_archive, pack::BuildZip(entries)); }

    // Where ExtractAll puts the entry called name.
    std::string Destination(const std::string& name) const { return m_target + kSep + Native(name); }

    std::vector<std::string> Destinations(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            out.push_back(Destination(name));
        return out;
    }

    std::string m_scratch;
    std::string m_archive;
    std::string m_target;
};

} // namespace extract_test
