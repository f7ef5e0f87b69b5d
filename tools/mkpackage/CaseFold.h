// SPDX-License-Identifier: Zlib
// CaseFold: names in the form in which Windows compares them, case
// ignored. Windows' file systems upper-case every UTF-16 unit that has a
// simple upper case in Unicode, not only ASCII: "Ä.txt" and "ä.txt",
// "ǆ" and "Ǆ" are one file there (CaseFoldTable.h, made from the Unicode
// data by scripts/make-case-fold.py).
#pragma once

#include <string>

namespace mkpackage {

// name with '\' made '/' and every character of the Basic Multilingual
// Plane in its simple upper case. The name
// is read as UTF-8; a byte that is not part of a valid sequence stays as
// it is. The result may differ in length from name: it is for comparing
// only.
std::string FoldCaseAsWindows(const std::string& name);

} // namespace mkpackage
