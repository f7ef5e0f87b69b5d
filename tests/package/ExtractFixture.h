// SPDX-License-Identifier: Zlib
// Shared pieces of the extraction tests: a fresh scratch folder per test
// holding the archive (archive.zip) and the extraction target (out), and
// the checks of what extraction threw.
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

#include "ZipWriter.h"
#include "package/SetupExtractor.h"
#include "package/ZipExtractor.h"
#include "support/Error.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/ZipEntries.h"

namespace extract_test {

namespace fs = std::filesystem;

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// name with both kinds of separator turned into the target's own.
inline std::string Native(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = kSep;
    return name;
}

using sfxtest::Entry;
using sfxtest::IsFile;
using sfxtest::ListTree;
using sfxtest::NoiseBytes;
using sfxtest::ReadFile;
using sfxtest::TextBytes;
using sfxtest::WriteFile;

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

// A CSetupExtractor that also lists every path reported to it, in order.
class CListingExtractor : public CSetupExtractor {
public:
    CListingExtractor(const char* archivePath, const char* setupName) : CSetupExtractor(archivePath, setupName) {}

    void OnFileExtracted(const CStr& path) override
    {
        CSetupExtractor::OnFileExtracted(path);
        m_listed.push_back(path.m_text);
    }

    std::vector<std::string> m_listed;
};

// The paths that the extraction reported, in order.
inline std::vector<std::string> Listed(const CListingExtractor& extractor)
{
    return extractor.m_listed;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch = m_folder.Path();
        m_archive = m_scratch + kSep + "archive.zip";
        m_target = m_scratch + kSep + "out";
    }

    void WriteArchive(const std::vector<pack::ZipEntry>& entries) { WriteFile(m_archive, pack::BuildZip(entries)); }

    // Where ExtractAll puts the entry called name.
    std::string Destination(const std::string& name) const { return m_target + kSep + Native(name); }

    std::vector<std::string> Destinations(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            out.push_back(Destination(name));
        return out;
    }

    sfxtest::ScratchFolder m_folder;
    std::string m_scratch;
    std::string m_archive;
    std::string m_target;
};

} // namespace extract_test
