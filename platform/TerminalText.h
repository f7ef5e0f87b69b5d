// SPDX-License-Identifier: Zlib
// Text for a terminal or console that the stub does not control: messages
// and names written so that no byte of them can move the cursor, colour the
// screen or end the line early. The same on both targets (TerminalText.cpp).
#pragma once

#include <stddef.h>

// Where escaped text goes. Add is called once for each character: one
// printable ASCII byte, one whole UTF-8 sequence, or one escape such as
// "\x1b", so that an output that fills up can end at a character.
class CTextOutput {
public:
    virtual void Add(const char* bytes, size_t count) = 0;

protected:
    ~CTextOutput() {}
};

// text into output: printable ASCII and strict UTF-8 as they are, every
// other byte (controls, C1 controls, bytes that are no UTF-8) as \xHH in
// lower-case hexadecimal. A line feed is kept as lineFeed when that is
// given (e.g. "\n" or "\r\n") and escaped when it is null.
void AddEscapedText(CTextOutput& output, const char* text, const char* lineFeed);

// The one line of a message: caption, ": ", the text escaped with its line
// feeds kept as lineFeed, and lineFeed to end it unless the text ends with
// a line feed of its own.
void AddMessageLine(CTextOutput& output, const char* caption, const char* text, const char* lineFeed);
