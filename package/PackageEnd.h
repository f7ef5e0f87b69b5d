// SPDX-License-Identifier: Zlib
// Where the package ends in its first volume.
//
// A code-signed first volume is a PE image followed by its certificate
// table: the signer appends the table after the last byte of the file,
// first padding the file with 0-7 zero bytes to a multiple of 8. The
// package tail then ends where that padding begins. Any other file ends
// its package with its last byte.
#pragma once

#include <stdint.h>

#include "platform/FileSystem.h"

// The start of the certificate table of the PE image in file (fileLength
// bytes): its security directory, read as a file offset, describes a table
// that ends exactly at the end of the file. -1 when the file is no PE
// image, has no table, or any header or the directory does not hold
// together.
int64_t FindCertificateTable(FileHandle file, int64_t fileLength);

// The offset just past the package tail in the first volume open as file
// (fileLength bytes): before a certificate table, the longest candidate
// over at most seven zero bytes before it whose tail holds together and
// whose first archive piece begins like a ZIP archive (or is empty);
// otherwise fileLength. isSigned tells which rule gave the end.
int64_t FindPackageEnd(FileHandle file, int64_t fileLength, bool& isSigned);
