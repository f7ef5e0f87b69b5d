// SPDX-License-Identifier: Zlib
// CFileError: a CError whose message comes from the file-error table.
#pragma once

#include "support/Error.h"

enum {
    FE_NOT_FOUND,      // "Can not find %s."
    FE_CANNOT_OPEN,    // "Can not open %s."
    FE_BAD_FILE,       // "File %s is bad or corrupted."
    FE_CANNOT_READ,    // "Can not read %s."
    FE_CANNOT_WRITE,   // "Can not write to %s."
    FE_CANNOT_LOAD,    // "Can not load %s."
    FE_MISSING_EXPORT, // "%s library is bad or corrupted:\nMissing export %s."
    FE_MESSAGE_COUNT
};

// The format of message number; null outside the table.
const char* GetFileErrorFormat(int number);

class CFileError : public CError {
public:
    CFileError(int number, const char* argument);
    CFileError(const CFileError& other) = default;
};

// Throws a CFileError of message number completed with argument. The error
// is built only here, on the failure path.
[[noreturn]] void RaiseFileError(int number, const char* argument);
