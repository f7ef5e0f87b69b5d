// SPDX-License-Identifier: Zlib
/* bench_limit_extractor ARCHIVE FOLDER: the least that extracting a ZIP
 * archive takes, as the benchmark's bound for the stub. For each entry of
 * the central directory: pread of its local header and data (one call for
 * a small entry), raw inflate or a plain copy, CRC-32, write into a file
 * created below FOLDER (its folders made when the create says they are
 * missing). No names checked, no modes kept, nothing deleted. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// Finds the end record in the archive's tail, loads the whole central directory into memory and
// then handles its entries one after another, in directory order. The two static buffers are
// shared: s_in holds the tail first and compressed input later, s_out the ZIP64 record first and
// inflated output later, so neither keeps its content from one stage to the next. Any failure ends
// the process through Fail, leaving the files written so far.
enum { kChunk = 1 << 18 };
static unsigned char s_in[kChunk], s_out[kChunk];
static int s_archive;

// Built byte by byte, so neither the alignment of p nor the machine's byte order matters.
static uint32_t U16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }
static uint64_t U64(const unsigned char* p) { return U32(p) | (uint64_t)U32(p + 4) << 32; }

static void Fail(const char* what, const char* name)
{
    fprintf(stderr, "bench_limit_extractor: %s: %s\n", name, what);
    exit(1);
}

// Accepts a short read down to least bytes and returns the count got. An error's -1 is below any
// least, even 0, because the comparison is signed.
static size_t ReadAt(void* buffer, size_t count, uint64_t offset, size_t least)
{
    ssize_t got = pread(s_archive, buffer, count, (off_t)offset);
    if (got < (ssize_t)least)
        Fail("cannot read", "archive");
    return (size_t)got;
}

// Goes on after a partial write; a write of 0 bytes counts as failure, so the loop cannot spin.
static void WriteAll(int fd, const unsigned char* data, size_t count, const char* path)
{
    for (ssize_t done; count > 0; data += done, count -= (size_t)done)
        if ((done = write(fd, data, count)) <= 0)
            Fail("cannot write", path);
}

// path[prefix] must be the slash after the target folder. The search starts behind it, so for
// out/data/pkg01/f it makes out/data, then out/data/pkg01, cutting the path at each slash and
// putting the slash back before the next step.
static int Create(char* path, size_t prefix)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        for (char* slash = path + prefix; (slash = strchr(slash + 1, '/')) != NULL; *slash = '/') {
            *slash = 0;
            // An existing folder is fine: an earlier entry may have made it.
            if (mkdir(path, 0755) != 0 && errno != EEXIST)
                Fail("cannot make the folder", path);
        }
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        Fail("cannot create", path);
    return fd;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        Fail("usage: bench_limit_extractor ARCHIVE FOLDER", "arguments");
    if ((s_archive = open(argv[1], O_RDONLY | O_CLOEXEC)) < 0)
        Fail("cannot open", argv[1]);
    /* The end record, and the ZIP64 one before it when the counts say so. */
    off_t size = lseek(s_archive, 0, SEEK_END);
    if (size < 22)
        Fail("no end record", argv[1]);
    // 65557 is the 22-byte record plus the longest comment, 65535 bytes; the backward scan starts
    // at the last place where a record still fits.
    size_t tail = size < 65557 ? (size_t)size : 65557, at = tail - 22;
    ReadAt(s_in, tail, (uint64_t)size - tail, tail);
    while (at > 0 && U32(s_in + at) != 0x06054b50)
        --at;
    // The scan also stops at 0 without testing that place, so the signature is checked again.
    if (U32(s_in + at) != 0x06054b50)
        Fail("no end record", argv[1]);
    uint64_t count = U16(s_in + at + 10), central = U32(s_in + at + 16), length = U32(s_in + at + 12);
    // The locator is the 20 bytes just before the classic record; the ZIP64 record's offset stands
    // 8 bytes into it, hence at - 12.
    if (count == 0xFFFF && at >= 20 && U32(s_in + at - 20) == 0x07064b50) {
        ReadAt(s_out, 56, U64(s_in + at - 12), 56);
        count = U64(s_out + 32), length = U64(s_out + 40), central = U64(s_out + 48);
    }
    // The extra byte keeps an empty directory from asking for 0 bytes, for which malloc may return
    // NULL.
    unsigned char* directory = malloc(length + 1);
    if (!directory)
        Fail("out of memory", argv[1]);
    ReadAt(directory, length, central, length);

    size_t prefix = strlen(argv[2]);
    char path[4096 + 256];
    memcpy(path, argv[2], prefix);
    path[prefix] = '/';
    if (mkdir(argv[2], 0755) != 0 && errno != EEXIST)
        Fail("cannot make the folder", argv[2]);
    z_stream z;
    memset(&z, 0, sizeof(z));
    // Negative window bits select raw deflate, which is what ZIP holds. The one stream serves all
    // entries, reset for each.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        Fail("inflate cannot start", argv[1]);
    for (const unsigned char* p = directory; count-- > 0; p += 46 + U16(p + 28) + U16(p + 30) + U16(p + 32)) {
        uint32_t method = U16(p + 10), crc = U32(p + 16), name = U16(p + 28);
        uint64_t compressed = U32(p + 20), expanded = U32(p + 24), offset = U32(p + 42), written = 0;
        if (p + 46 > directory + length || U32(p) != 0x02014b50 || p + 46 + name > directory + length ||
            prefix + 1 + name >= sizeof(path))
            Fail("bad central directory", argv[1]);
        memcpy(path + prefix + 1, p + 46, name);
        path[prefix + 1 + name] = 0;
        if (compressed == 0xFFFFFFFFu || expanded == 0xFFFFFFFFu || offset == 0xFFFFFFFFu || (method != 0 && method != 8))
            Fail("entry not handled (ZIP64 fields or a method beyond store and deflate)", path);
        // The name starts at prefix + 1, so this index is its last character.
        if (name > 0 && path[prefix + name] == '/')
            continue; /* a folder: made when a file needs it */
        int fd = Create(path, prefix);
        /* One read for the header and, mostly, all of the data. */
        uint64_t want = 30 + name + U16(p + 30) + compressed + 64;
        // The local extra field may be longer than the central one; 64 spare bytes mostly cover
        // that, and the loop below reads whatever is still lacking. Only the fixed 30-byte header
        // is required here.
        size_t got = ReadAt(s_in, want < kChunk ? (size_t)want : kChunk, offset, 30);
        size_t start = 30 + U16(s_in + 26) + U16(s_in + 28);
        size_t have = got > start ? got - start : 0;
        // For 300000 compressed bytes and start 50, a full first read of 262144 gives have 262094
        // and left 37906, which one more read brings in.
        have = have < compressed ? have : (size_t)compressed;
        uint64_t next = offset + start + have, left = compressed - have;
        uLong sum = crc32(0, Z_NULL, 0);
        int result = Z_OK;
        inflateReset(&z);
        for (const unsigned char* data = s_in + (have ? start : 0);;) {
            if (method == 0) {
                sum = crc32(sum, data, (uInt)have);
                WriteAll(fd, data, have, path);
                written += have;
            } else {
                z.next_in = (Bytef*)data, z.avail_in = (uInt)have;
                do {
                    z.next_out = s_out, z.avail_out = kChunk;
                    result = inflate(&z, Z_NO_FLUSH);
                    // Z_BUF_ERROR only says that no progress was possible, as when the last round
                    // filled s_out exactly and used up the input.
                    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                        Fail("bad compressed data", path);
                    sum = crc32(sum, s_out, kChunk - z.avail_out);
                    WriteAll(fd, s_out, kChunk - z.avail_out, path);
                    written += kChunk - z.avail_out;
                } while (z.avail_out == 0 && result != Z_STREAM_END);
            }
            // Room left in s_out means inflate has taken all its input, so s_in can be refilled
            // below.
            if (left == 0 || result == Z_STREAM_END)
                break;
            have = left < kChunk ? (size_t)left : kChunk;
            ReadAt(s_in, have, next, have);
            data = s_in, next += have, left -= have;
        }
        // A deflate stream cut short runs out of input without an error from inflate, and is
        // caught here by the missing Z_STREAM_END.
        if ((method == 8 && result != Z_STREAM_END) || written != expanded || sum != crc)
            Fail("wrong size or CRC", path);
        if (close(fd) != 0)
            Fail("cannot close", path);
    }
    return 0;
}
