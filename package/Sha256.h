// SPDX-License-Identifier: Zlib
// CSha256: the SHA-256 digest of a byte stream, fed in pieces of any size.
// Blocks are compressed with the processor's SHA instructions where it has
// them (x86), otherwise by the portable code; both give the same digest.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { SHA256_DIGEST_SIZE = 32, SHA256_BLOCK_SIZE = 64 };

class CSha256 {
public:
    // accelerated: use the SHA instructions; ignored where there are none.
    explicit CSha256(bool accelerated = HasShaInstructions());

    void Update(const void* data, size_t size);
    // The digest of everything given; the object is spent afterwards.
    void Finish(unsigned char digest[SHA256_DIGEST_SIZE]);

    // Whether this processor has the SHA instructions (and SSE4.1 with
    // them); asked once.
    static bool HasShaInstructions();

private:
    void Compress(const unsigned char* blocks, size_t count);

    uint32_t m_state[8];
    uint64_t m_length; // bytes given so far
    unsigned char m_block[SHA256_BLOCK_SIZE];
    bool m_accelerated;
};
