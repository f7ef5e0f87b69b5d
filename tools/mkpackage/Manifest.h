// SPDX-License-Identifier: Zlib
// Manifest: the few settings of a Windows package's application manifest
// that mkpackage reads and writes: the execution level the package asks
// for (requestedExecutionLevel) and the process code page
// (activeCodePage), which the stub needs as UTF-8 to take names beyond
// ASCII as they are. The text is edited in place; the rest stays as it is.
#pragma once

#include <string>

namespace mkpackage {

// The level of the manifest's requestedExecutionLevel; empty for none.
std::string ExecutionLevel(const std::string& manifest);

// The manifest with its requestedExecutionLevel's level set to level;
// throws std::runtime_error (naming path) when it has none.
std::string WithExecutionLevel(const std::string& manifest, const std::string& level, const std::string& path);

// The activeCodePage the manifest sets; empty for none.
std::string ActiveCodePage(const std::string& manifest);

// The manifest with activeCodePage UTF-8: as it is when it has it, else
// with the element added in its namespace inside the asm.v3 application's
// windowsSettings (made where missing); added tells which. Throws
// std::runtime_error (naming path) when the manifest sets another code
// page or has no end of its assembly element to add it before.
std::string WithUtf8CodePage(const std::string& manifest, const std::string& path, bool& added);

} // namespace mkpackage
