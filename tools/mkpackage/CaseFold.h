// CaseFold: names in the form in which Windows compares them, case
// ignored. Windows upper-cases every letter it knows a simple upper case
// for, not only ASCII: "Ä.txt" and "ä.txt" are one file there.
#pragma once

#include <string>

namespace mkpackage {

// name with '\' made '/' and every letter of the common scripts (Latin,
// Greek, Cyrillic, Armenian, fullwidth Latin) in its upper case. The name
// is read as UTF-8; a byte that is not part of a valid sequence stays as
// it is. The result may differ in length from name: it is for comparing
// only.
std::string FoldCaseAsWindows(const std::string& name);

} // namespace mkpackage
