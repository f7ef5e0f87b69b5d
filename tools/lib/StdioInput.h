// SPDX-License-Identifier: Zlib
// StdioInput: a std::streambuf that reads an open C stream, which it owns
// and closes; for the files that are opened by the host's own calls
// (host::OpenScannedFile) and read where the writers take a std::istream.
#pragma once

#include <cstdio>
#include <ios>
#include <streambuf>

namespace pack {

class StdioInput : public std::streambuf {
public:
    explicit StdioInput(std::FILE* file) : m_file(file) {}
    ~StdioInput() override
    {
        if (m_file)
            std::fclose(m_file);
    }
    StdioInput(const StdioInput&) = delete;
    StdioInput& operator=(const StdioInput&) = delete;

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        size_t count = m_file ? std::fread(m_buffer, 1, sizeof m_buffer, m_file) : 0;
        if (count == 0)
            return traits_type::eof();
        setg(m_buffer, m_buffer, m_buffer + count);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override
    {
        if (!m_file || !(which & std::ios_base::in))
            return pos_type(off_type(-1));
        if (way == std::ios_base::cur) // from the position the reader has got to
            offset -= off_type(egptr() - gptr());
        int whence = way == std::ios_base::beg ? SEEK_SET : way == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        setg(m_buffer, m_buffer, m_buffer);
        if (std::fseek(m_file, long(offset), whence) != 0)
            return pos_type(off_type(-1));
        return pos_type(off_type(std::ftell(m_file)));
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    std::FILE* m_file;
    char m_buffer[1 << 16];
};

} // namespace pack
