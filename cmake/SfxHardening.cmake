# SPDX-License-Identifier: Zlib
# The hardening flags of Debian's packages (dpkg-buildflags with
# hardening=+all; the compiler makes position-independent executables by
# default) for the POSIX programs of the release preset: fortified
# string and memory calls, stack protector, read-only relocations bound at
# start. The build's source paths do not reach the programs.
option(SFX_HARDENING "Build the POSIX programs with the hardening flags of Debian packages (the release preset)" OFF)
if(SFX_HARDENING AND NOT WIN32)
  add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security
                      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
