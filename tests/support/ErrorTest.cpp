// SPDX-License-Identifier: Zlib
// CError and CFileError: the message table, message building and copies.
#include <gtest/gtest.h>

#include <string>

#include "support/FileError.h"

namespace {

// One row: the error number and argument given to CFileError, and the complete text expected from
// them.
struct FileErrorCase {
    int number;
    const char* argument;
    const char* message;
};

TEST(ErrorTest, FileErrorsCompleteTheTableFormats)
{
    const FileErrorCase cases[] = {
        {FE_NOT_FOUND, "C:\\T\\a.zip", "Can not find C:\\T\\a.zip."},
        {FE_CANNOT_OPEN, "temporary file", "Can not open temporary file."},
        {FE_BAD_FILE, "x.exe", "File x.exe is bad or corrupted."},
        {FE_CANNOT_READ, "x.z01", "Can not read x.z01."},
        {FE_CANNOT_WRITE, "temporary file", "Can not write to temporary file."},
        {FE_CANNOT_LOAD, "a.dll", "Can not load a.dll."},
        // One text stands for both the library and the export.
        {FE_MISSING_EXPORT, "a.dll", "a.dll library is bad or corrupted:\nMissing export a.dll."},
        {FE_CANNOT_OPEN, "", "Can not open ."},
        // The argument is copied, never interpreted.
        {FE_CANNOT_OPEN, "C:\\100%s\\%d%n", "Can not open C:\\100%s\\%d%n."},
        // No argument: the format stays as it is.
        {FE_CANNOT_OPEN, nullptr, "Can not open %s."},
    };
    for (const FileErrorCase& c : cases) {
        SCOPED_TRACE(c.number);
        // The constructor looks up the format by number and fills in the argument, so each row
        // checks the table and the message building together.
        CFileError error(c.number, c.argument);
        EXPECT_STREQ(error.m_message.m_text, c.message);
    }
}

TEST(ErrorTest, TheTableHasSevenFormats)
{
    EXPECT_STREQ(GetFileErrorFormat(FE_NOT_FOUND), "Can not find %s.");
    EXPECT_STREQ(GetFileErrorFormat(FE_MISSING_EXPORT), "%s library is bad or corrupted:\nMissing export %s.");
    // Numbers just outside the table on either side, -1 and 7, give a null pointer instead of a
    // format.
    EXPECT_EQ(GetFileErrorFormat(-1), nullptr);
    EXPECT_EQ(GetFileErrorFormat(7), nullptr);
}

struct ErrorCase {
    const char* format;
    const char* argument;
    const char* message;
};

TEST(ErrorTest, ErrorsKeepATextWithoutArgumentUnchanged)
{
    // A null argument means that the format is already the finished text, so %s and %d in it
    // survive. An empty argument is still an argument: it replaces %s and leaves nothing.
    const ErrorCase cases[] = {
        {"Can not get file name.\n", nullptr, "Can not get file name.\n"},
        {"Archive is bad or corrupted.\nCan not open file C:\\50%\\%s%d.z01.", nullptr,
         "Archive is bad or corrupted.\nCan not open file C:\\50%\\%s%d.z01."},
        {"100%", nullptr, "100%"},
        {"", nullptr, ""},
        {"Can not open %s.", "x", "Can not open x."},
        {"%s", "", ""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.format);
        CError error(c.format, c.argument);
        EXPECT_STREQ(error.m_message.m_text, c.message);
    }
}

TEST(ErrorTest, AVeryLongArgumentFitsTheMessage)
{
    // Far longer than a usual path, so a message buffer of a fixed, modest size would cut it off
    // or overflow.
    std::string path(5000, 'p');
    path[0] = '%'; // no '%' of the argument is read as a conversion
    CFileError fileError(FE_CANNOT_OPEN, path.c_str());
    EXPECT_EQ(std::string(fileError.m_message.m_text), "Can not open " + path + ".");
    // The format adds 14 characters, 13 in "Can not open " and the final full stop. The capacity
    // is thus exactly the text's length of 5014, with the terminator not counted.
    EXPECT_EQ(fileError.m_message.m_capacity, 5000u + 14u);

    // This format takes the argument twice, so the room needed must count it twice, more than
    // 10000 characters here.
    CError twice(GetFileErrorFormat(FE_MISSING_EXPORT), path.c_str());
    EXPECT_EQ(std::string(twice.m_message.m_text),
              path + " library is bad or corrupted:\nMissing export " + path + ".");
}

TEST(ErrorTest, ACopyKeepsMessageAndClassAfterTheOriginalIsGone)
{
    // The original lives on the heap so that it can be deleted before the throw: a copy that
    // merely pointed to its text would then read freed memory.
    CFileError* original = new CFileError(FE_NOT_FOUND, "a.zip");
    try {
        CFileError thrown(*original);
        delete original;
        throw thrown;
    } catch (const CError& caught) {
        EXPECT_STREQ(caught.m_message.m_text, "Can not find a.zip.");
        // Catching by reference keeps the thrown object's class, so the cast can still find the
        // CFileError behind the CError.
        EXPECT_NE(dynamic_cast<const CFileError*>(&caught), nullptr);
    }

    CError plain("Memory error");
    CError copy(plain);
    // Different addresses prove that the copy has a text buffer of its own, even while both
    // objects live.
    EXPECT_NE(copy.m_message.m_text, plain.m_message.m_text);
    EXPECT_STREQ(copy.m_message.m_text, "Memory error");
    try {
        throw copy;
    } catch (const CError& caught) {
        EXPECT_EQ(dynamic_cast<const CFileError*>(&caught), nullptr);
    }
}

TEST(ErrorTest, AFileErrorCaughtByValueGoesOnAsAPlainErrorWithTheSameMessage)
{
    try {
        try {
            CFileError cannotOpen(FE_CANNOT_OPEN, "C:\\T\\dir\\file.txt");
            throw cannotOpen;
        } catch (const CError& caught) {
            // The copy has the static type CError, so the class CFileError is lost here while the
            // message is carried over.
            CError error(caught); // the CError part alone, as a handler by value gets it
            // The finished message goes in as a format without an argument and is therefore taken
            // unchanged, even if the path in it held a percent sign.
            throw CError(error.m_message.m_text);
        }
    } catch (const CError& caught) {
        EXPECT_STREQ(caught.m_message.m_text, "Can not open C:\\T\\dir\\file.txt.");
        EXPECT_EQ(dynamic_cast<const CFileError*>(&caught), nullptr);
    }
}

} // namespace
