// SPDX-License-Identifier: Zlib
#include "support/FileError.h"

// The file-error messages, indexed by message number. Each completes with
// one text, as a rule a path.
static const char* const s_fileErrorFormats[FE_MESSAGE_COUNT] = {
    "Can not find %s.",            // FE_NOT_FOUND: a file that must exist is missing or a folder
    "Can not open %s.",            // FE_CANNOT_OPEN: a file or folder cannot be opened or made
    "File %s is bad or corrupted.",// FE_BAD_FILE: a file's contents do not hold together
    "Can not read %s.",            // FE_CANNOT_READ: a read came up short
    "Can not write to %s.",        // FE_CANNOT_WRITE: a write or close failed (a full disk)
    "Can not load %s.",            // FE_CANNOT_LOAD: a library cannot be loaded
    // FE_MISSING_EXPORT: a library lacks an entry point; the one text given
    // stands for both the library and the export
    "%s library is bad or corrupted:\nMissing export %s.",
};

const char* GetFileErrorFormat(int number)
{
    if (number < 0 || number >= FE_MESSAGE_COUNT)
        return nullptr;
    return s_fileErrorFormats[number];
}

CFileError::CFileError(int number, const char* argument)
    : CError(GetFileErrorFormat(number) ? GetFileErrorFormat(number) : "%s", argument)
{
}

void RaiseFileError(int number, const char* argument)
{
    throw CFileError(number, argument);
}
