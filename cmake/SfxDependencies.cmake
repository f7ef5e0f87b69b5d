# SPDX-License-Identifier: Zlib
# The archive library and zlib, from the zlib source package that
# scripts/setup.sh unpacks into .cache/zlib.
#
# minizip: the unzip half, compiled from the same sources for both stubs and
# for mkpackage, so that every reader of a package is the same reader.
# zlib: the system's on POSIX; for Windows compiled here, at -O2, without
# unwind tables (no C++ frame is ever unwound through it) and with its
# CRC-32 tables made at run time, which keeps the Windows stub small.
set(SFX_ZLIB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/.cache/zlib)
set(SFX_MINIZIP_DIR ${SFX_ZLIB_SOURCE_DIR}/contrib/minizip)
if(NOT EXISTS ${SFX_MINIZIP_DIR}/unzip.c)
  message(FATAL_ERROR "zlib sources missing in ${SFX_ZLIB_SOURCE_DIR}: run scripts/setup.sh")
endif()

# C code that never unwinds: no unwind tables.
set(SFX_C_NO_UNWIND -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-exceptions)

if(WIN32)
  # sfx_zlib for the tools and the tests, and the inflating half again as
  # sfx_zlib_stub for the stub alone (linked through minizip_lto).
  set(sfx_zlib_inflate adler32.c crc32.c inffast.c inflate.c inftrees.c zutil.c)
  list(TRANSFORM sfx_zlib_inflate PREPEND ${SFX_ZLIB_SOURCE_DIR}/)
  add_library(sfx_zlib STATIC ${sfx_zlib_inflate} ${SFX_ZLIB_SOURCE_DIR}/deflate.c ${SFX_ZLIB_SOURCE_DIR}/trees.c)
  add_library(sfx_zlib_stub STATIC ${sfx_zlib_inflate})
  foreach(copy sfx_zlib sfx_zlib_stub)
    target_include_directories(${copy} SYSTEM PUBLIC ${SFX_ZLIB_SOURCE_DIR})
    target_compile_options(${copy} PRIVATE -O2 -w ${SFX_C_NO_UNWIND})
    # The CRC-32 tables (5 KB) are made on first use, in zero-filled
    # memory, instead of being carried in the program's file: the same
    # tables, so crc32 runs as fast. Compiled as C11 or later, zlib makes
    # them under an atomic once-flag, so this holds with any number of
    # threads. No -fdata-sections here: with it, GCC for Windows puts
    # zero-filled statics into .data, which is in the file, rather than
    # into .bss.
    target_compile_definitions(${copy} PRIVATE DYNAMIC_CRC_TABLE)
    target_compile_options(${copy} PRIVATE -fno-data-sections)
    set_target_properties(${copy} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  endforeach()
  # The stub's copy also builds inflate's fixed codes (2 KB) on first
  # use, the same codes as the ones zlib carries. That first use is not
  # safe from two threads at once; the stub runs one thread, which is why
  # only its copy does this.
  target_compile_definitions(sfx_zlib_stub PRIVATE BUILDFIXED)
  add_library(ZLIB::ZLIB ALIAS sfx_zlib)
else()
  find_package(ZLIB REQUIRED)
endif()

# On Windows a second copy, minizip_lto, for the stub alone (see
# sfx_stub_library): built for link-time optimisation with the stub's
# code, which drops what the stub's calls never reach (1.5 KB).
set(sfx_minizip_copies minizip)
if(WIN32)
  list(APPEND sfx_minizip_copies minizip_lto)
endif()
foreach(copy ${sfx_minizip_copies})
  add_library(${copy} STATIC ${SFX_MINIZIP_DIR}/unzip.c ${SFX_MINIZIP_DIR}/ioapi.c)
  target_include_directories(${copy} SYSTEM PUBLIC ${SFX_MINIZIP_DIR})
  target_compile_definitions(${copy} PRIVATE NOCRYPT NOUNCRYPT)
  target_compile_options(${copy} PRIVATE -w)
  if(WIN32)
    target_compile_options(${copy} PRIVATE ${SFX_C_NO_UNWIND})
  endif()
  set_target_properties(${copy} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()
# zlib too: the stub calls its crc32 itself.
target_link_libraries(minizip PUBLIC ZLIB::ZLIB)
if(WIN32)
  target_compile_options(minizip_lto PRIVATE -flto=auto)
  target_link_libraries(minizip_lto PUBLIC sfx_zlib_stub)
endif()

# libdeflate: the stronger deflate encoder of mkpackage's levels 10 to 12
# (the stub inflates what it writes with zlib, as any other deflate).
# Debian's libdeflate-dev on POSIX; for the Windows mkpackage its
# compressor compiled here from the libdeflate source package that
# scripts/setup.sh unpacks into .cache/libdeflate, the same version.
if(WIN32)
  set(SFX_LIBDEFLATE_DIR ${CMAKE_SOURCE_DIR}/.cache/libdeflate)
  if(NOT EXISTS ${SFX_LIBDEFLATE_DIR}/lib/deflate_compress.c)
    message(FATAL_ERROR "libdeflate sources missing in ${SFX_LIBDEFLATE_DIR}: run scripts/setup.sh")
  endif()
  add_library(sfx_libdeflate STATIC ${SFX_LIBDEFLATE_DIR}/lib/deflate_compress.c ${SFX_LIBDEFLATE_DIR}/lib/utils.c)
  target_include_directories(sfx_libdeflate SYSTEM PUBLIC ${SFX_LIBDEFLATE_DIR})
  target_compile_options(sfx_libdeflate PRIVATE -O2 -w)
else()
  find_path(SFX_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(SFX_LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(sfx_libdeflate INTERFACE)
  target_include_directories(sfx_libdeflate SYSTEM INTERFACE ${SFX_LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(sfx_libdeflate INTERFACE ${SFX_LIBDEFLATE_LIBRARY})
endif()
