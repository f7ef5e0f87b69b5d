// SPDX-License-Identifier: Zlib
// CError: the one failure channel of the stub. A step that fails throws a
// CError by value; the entry point catches it by reference and shows
// m_message, exactly as it was built, in the error box.
#pragma once

#include "support/Str.h"

class CError {
public:
    // The message is format completed with argument (one "%s"), or, with a
    // null argument, format itself unchanged: no '%' is interpreted then.
    CError(const char* format, const char* argument = nullptr);
    CError(const CError& other) = default;
    virtual ~CError();

    CStr m_message;
};

// Throws a CError whose message is text exactly as given (no '%' is
// interpreted). The error is built only here, on the failure path.
[[noreturn]] void RaiseError(const char* text);
