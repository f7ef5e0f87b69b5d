// SPDX-License-Identifier: Zlib
// SignCommand: --sign-command, signing as part of packing. The command
// signs the first volume while it is still in the run's private folder;
// the signed file takes its place there only when it still reads as the
// package, so a failure leaves the output as it was.
#pragma once

#include <string>

namespace mkpackage {

struct PackJob;

// Runs the job's sign command with {in} the first volume's temporary file
// first and {out} a new name beside it (without {out}: the command signs
// {in} in place), then checks the signed file: it fits the volume size,
// its tail is found through its certificate table and holds the same
// package, and --verify's reading passes with the volumes beside it.
// Puts it in the place of first; throws std::runtime_error otherwise.
void SignFirstVolume(const PackJob& job, const std::string& first);

} // namespace mkpackage
