// SPDX-License-Identifier: Zlib
#include "package/Sha256.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
// Computes SHA-256 over data that arrives in pieces of any size. Update collects bytes in m_block
// until a block is full and passes whole blocks to Compress, which takes the SHA-instruction or
// the portable routine as the constructor settled. Both routines keep m_state in the same word
// order between calls, so the digest does not depend on the choice. Finish pads and compresses
// what is left and does not reset the state, so an object serves one message: construct, Update as
// often as needed, Finish once.
#define SFX_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t Rotate(uint32_t value, int count)
{
    return value >> count | value << (32 - count);
}

void CompressPortable(uint32_t state[8], const unsigned char* block, size_t count)
{
    for (; count > 0; --count, block += SHA256_BLOCK_SIZE) {
        uint32_t w[64];
        // Message words are big-endian. Building them by shifts gives the same value on any host
        // and needs no alignment of block.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
                   uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order of these moves matters: each variable takes its neighbour's old value, so
            // e must be computed from d before c overwrites d.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Each block's result is added to the state it started from, modulo 2^32, and the sum is
        // the next block's input.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef SFX_SHA_INSTRUCTIONS
// Four rounds per step with the SHA instructions, the state held as the
// halves ABEF and CDGH. The argument pointer is realigned: 32-bit Windows
// does not promise the 16-byte stack alignment of SSE spills.
__attribute__((target("sha,sse4.1"), force_align_arg_pointer)) void CompressAccelerated(uint32_t state[8],
                                                                                         const unsigned char* block,
                                                                                         size_t count)
{
    // Reverses the bytes within each 32-bit lane, because the load is little-endian and the
    // message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // The round instruction wants A, B, E, F in one register and C, D, G, H in the other, with A
    // and C in the top lanes. These four steps regroup the state once for all blocks; the shuffles
    // after the loop undo it.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, block += SHA256_BLOCK_SIZE) {
        __m128i savedAbef = abef, savedCdgh = cdgh;
        __m128i words[4];
        for (int i = 0; i < 4; ++i)
            words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
        // Unrolled, the schedule's words stay in registers (a tenth
        // faster); a build for size keeps the loop.
#ifndef __OPTIMIZE_SIZE__
#pragma GCC unroll 16
#endif
        for (int i = 0; i < 16; ++i) {
            __m128i message =
                _mm_add_epi32(words[i & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
            // Each instruction does two rounds with the low two words of message, so 0x0E moves
            // the upper two down for the second. After two rounds the old ABEF is the new CDGH,
            // which is why the two variables trade roles and nothing is copied.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
            // words is a ring of four slots. Step 0 uses w[0] to w[3] and then replaces them with
            // w[16] to w[19]; step 11 makes w[60] to w[63], so the last four steps have nothing to
            // add.
            if (i < 12) {
                // The next words of the schedule: w[t-16] + s0(w[t-15]),
                // + w[t-7], + s1(w[t-2]).
                __m128i next = _mm_add_epi32(_mm_sha256msg1_epu32(words[i & 3], words[(i + 1) & 3]),
                                             _mm_alignr_epi8(words[(i + 3) & 3], words[(i + 2) & 3], 4));
                words[i & 3] = _mm_sha256msg2_epu32(next, words[(i + 3) & 3]);
            }
        }
        abef = _mm_add_epi32(abef, savedAbef);
        cdgh = _mm_add_epi32(cdgh, savedCdgh);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

} // namespace

bool CSha256::HasShaInstructions()
{
#ifdef SFX_SHA_INSTRUCTIONS
    // -1 until the first call has asked the processor, then 0 or 1.
    static int known = -1;
    if (known < 0) {
        unsigned a, b, c, d;
        // SSSE3 is required too, for the byte shuffle and the alignr steps of CompressAccelerated.
        bool sse41 = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) && (c & bit_SSSE3);
        bool sha = false;
        // __cpuid_count does not check that the leaf exists, so the highest supported leaf is
        // asked for first.
        if (sse41 && __get_cpuid_max(0, nullptr) >= 7) {
            __cpuid_count(7, 0, a, b, c, d);
            sha = (b & bit_SHA) != 0;
        }
        known = sha;
    }
    return known == 1;
#else
    return false;
#endif
}

// accelerated is only a wish: without the instructions the portable routine is used.
CSha256::CSha256(bool accelerated) : m_length(0), m_accelerated(accelerated && HasShaInstructions())
{
    memcpy(m_state, kInitial, sizeof(m_state));
}

void CSha256::Compress(const unsigned char* blocks, size_t count)
{
#ifdef SFX_SHA_INSTRUCTIONS
    if (m_accelerated) {
        CompressAccelerated(m_state, blocks, count);
        return;
    }
#endif
    CompressPortable(m_state, blocks, count);
}

void CSha256::Update(const void* data, size_t size)
{
    if (size == 0)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The bytes waiting in m_block are not counted separately but follow from m_length, so this
    // must be read before m_length grows.
    size_t used = size_t(m_length % SHA256_BLOCK_SIZE);
    m_length += size;
    if (used > 0) {
        // With 60 bytes waiting and 10 given, take is 4: the block is completed and compressed,
        // and the other 6 are stored at its start below.
        size_t take = SHA256_BLOCK_SIZE - used < size ? SHA256_BLOCK_SIZE - used : size;
        memcpy(m_block + used, bytes, take);
        bytes += take;
        size -= take;
        if (used + take < SHA256_BLOCK_SIZE)
            return;
        Compress(m_block, 1);
    }
    // The whole blocks are compressed straight from the caller's buffer. With fewer than 64 bytes
    // left the count is 0 and the state stays as it is.
    Compress(bytes, size / SHA256_BLOCK_SIZE);
    memcpy(m_block, bytes + size / SHA256_BLOCK_SIZE * SHA256_BLOCK_SIZE, size % SHA256_BLOCK_SIZE);
}

void CSha256::Finish(unsigned char digest[SHA256_DIGEST_SIZE])
{
    // The length in bits covers the message alone, without the padding.
    uint64_t bits = m_length * 8;
    size_t used = size_t(m_length % SHA256_BLOCK_SIZE);
    m_block[used++] = 0x80;
    // The last 8 bytes belong to the length. With 55 bytes waiting, the 0x80 brings used to 56 and
    // all fits; with 56 it is 57, so this block is filled with zeros and compressed, and the
    // length goes into another.
    if (used > SHA256_BLOCK_SIZE - 8) {
        memset(m_block + used, 0, SHA256_BLOCK_SIZE - used);
        Compress(m_block, 1);
        used = 0;
    }
    memset(m_block + used, 0, SHA256_BLOCK_SIZE - 8 - used);
    // Stored big-endian: i = 0 puts the lowest byte at index 63.
    for (int i = 0; i < 8; ++i)
        m_block[SHA256_BLOCK_SIZE - 1 - i] = (unsigned char)(bits >> (8 * i));
    Compress(m_block, 1);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = (unsigned char)(m_state[i] >> (24 - 8 * j));
}
