// SPDX-License-Identifier: Zlib
// EntryRule: the fuzz targets' own statement of how an archive entry's
// name is taken and judged on the POSIX build, written from the rule's
// description and apart from package/EntryName and package/SafeName on
// purpose, so that the stub's code is checked against it.
//
// The name is the UTF-8 name of a Unicode Path field whose CRC-32 is the
// stored name's, else the stored name; it is UTF-8 when it came from the
// field or the entry has flag bit 11, else bytes as they are. It must be
// strict UTF-8 where it is UTF-8, hold no zero byte and fit the name
// buffer (below 4,096 bytes). Every "." component followed by a separator
// is dropped; a name of nothing else is the extraction folder itself.
// Then, with '/' and '\' both separators: not empty, no leading separator,
// no control character below 0x20 and none of : < > " | ? *, and no
// component (the trailing separator of a folder entry ends none) that
// ends in '.' or ' ' or is a Windows device name, with or without an
// extension: CON PRN AUX NUL CONIN$ CONOUT$, COM1-COM9, LPT1-LPT9, and
// COM or LPT followed by a superscript 1, 2 or 3.
#pragma once

#include <cstdint>
#include <string>

namespace fuzz {

struct EntryNameVerdict {
    bool accepted = false;
    std::string name;  // accepted: the name as used ("" for the extraction folder itself)
    std::string shown; // refused: the text that the refusal names
};

EntryNameVerdict JudgeEntryName(const std::string& stored, uint32_t flag, const std::string& centralExtra);

// True when the entry name (accepted) is a folder: it ends with a separator.
bool IsFolderName(const std::string& name);

// path with '\' turned into '/', as the POSIX build spells it.
std::string WithSlashes(const std::string& path);

// The components of path, '/' or '\' separating, without empty and "."
// ones, joined by '/': two spellings of one path give the same text.
std::string Normalize(const std::string& path);

// Whether POSIX takes path: fewer than PATH_MAX (4096) bytes, and no
// component longer than NAME_MAX (255) bytes.
bool FitsPosixLimits(const std::string& path);

} // namespace fuzz
