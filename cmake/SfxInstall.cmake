# SPDX-License-Identifier: Zlib
# What an install holds beyond the programs: the Windows stub for the
# POSIX tool, the CMake package (SfxStubConfig.cmake), the Debian package.
# Included before the programs' folders, so that stripping applies to them.
#
# The POSIX install, as the Debian package puts it under /usr:
#   bin/mkpackage                      the packaging tool
#   lib/sfxstub/sfxstub                the POSIX stub, off the PATH: nobody
#                                      runs it but in a package
#   share/sfxstub/sfxstub.exe          the Windows stub (release preset)
#   lib/cmake/SfxStub/                 the CMake package
#   share/man/man1/, share/bash-completion/completions/mkpackage,
#   share/doc/sfxstub/                 docs/CMakeLists.txt
# The Windows install keeps sfxstub.exe and mkpackage.exe together in bin.

option(SFX_INSTALL_WIN32_STUB "Install SFX_WIN32_STUB as share/sfxstub/sfxstub.exe (the release preset)" OFF)
option(SFX_STRIP_INSTALL "Strip the installed programs as cmake --install --strip does, .comment too" OFF)
option(SFX_INSTALL_TESTS "Test the install, the CMake package and the Debian package (the release preset)" OFF)

include(GNUInstallDirs)

# Where the stub goes; mkpackage looks for it there (beside itself, or in
# ../lib/sfxstub).
if(WIN32)
  set(SFX_STUB_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(SFX_STUB_INSTALL_DIR lib/sfxstub)
endif()

if(SFX_STRIP_INSTALL)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
  # Once every program is installed: without the compiler's .comment
  # section too, which stripping keeps.
  function(sfx_install_without_comment)
    set(programs ${CMAKE_INSTALL_BINDIR}/mkpackage${CMAKE_EXECUTABLE_SUFFIX}
                 ${SFX_STUB_INSTALL_DIR}/sfxstub${CMAKE_EXECUTABLE_SUFFIX})
    install(CODE "
      foreach(program ${programs})
        set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${file}\" RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR \"cannot remove the .comment section of \${file}\")
        endif()
      endforeach()")
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sfx_install_without_comment)
endif()

# The Windows stub beside the POSIX tool, where mkpackage --target windows
# finds it.
if(SFX_INSTALL_WIN32_STUB AND NOT WIN32)
  if(SFX_WIN32_STUB STREQUAL "")
    message(FATAL_ERROR "SFX_INSTALL_WIN32_STUB needs SFX_WIN32_STUB, the Windows stub")
  endif()
  if(NOT EXISTS ${SFX_WIN32_STUB})
    message(WARNING "No Windows stub at ${SFX_WIN32_STUB} yet: build and install the win32 preset before installing")
  endif()
  install(PROGRAMS ${SFX_WIN32_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/sfxstub)
endif()

# The CMake package: SfxStub::mkpackage, the stubs as components, imported
# targets and paths, sfx_add_package.
include(CMakePackageConfigHelpers)
set(SFX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/SfxStub)
set(SFX_CONFIG_MKPACKAGE ${CMAKE_INSTALL_BINDIR}/mkpackage${CMAKE_EXECUTABLE_SUFFIX})
if(WIN32)
  set(SFX_CONFIG_NATIVE_STUB "")
  set(SFX_CONFIG_WINDOWS_STUB ${SFX_STUB_INSTALL_DIR}/sfxstub.exe)
else()
  set(SFX_CONFIG_NATIVE_STUB ${SFX_STUB_INSTALL_DIR}/sfxstub)
  set(SFX_CONFIG_WINDOWS_STUB ${CMAKE_INSTALL_DATADIR}/sfxstub/sfxstub.exe)
endif()
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/SfxStubConfig.cmake.in
  ${CMAKE_BINARY_DIR}/SfxStubConfig.cmake
  INSTALL_DESTINATION ${SFX_PACKAGE_DIR}
  PATH_VARS SFX_CONFIG_MKPACKAGE SFX_CONFIG_WINDOWS_STUB)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/SfxStubConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/SfxStubConfig.cmake ${CMAKE_BINARY_DIR}/SfxStubConfigVersion.cmake
  DESTINATION ${SFX_PACKAGE_DIR})

# cpack -G DEB in the build tree: the tools of this build as one package,
# whose files all carry the time SOURCE_DATE_EPOCH, or when that is not
# set the time of the source tree's last commit (SfxCPackProject.cmake):
# two runs on one commit write the same bytes.
set(CPACK_PACKAGE_NAME sfxstub)
set(CPACK_PACKAGE_VENDOR "sfxstub")
set(CPACK_PACKAGE_CONTACT "sfxstub maintainers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting multi-volume setup packages: stubs and packaging tool")
set(CPACK_PACKAGE_DESCRIPTION "mkpackage makes self-extracting setup packages for POSIX systems and
32-bit Windows from a folder or a ZIP file, in one file or in volumes
of a given size, and verifies them. When a user starts a package, its
stub extracts it into a private temporary folder, runs its setup
program, waits for it and removes what it extracted.
This package holds mkpackage, the POSIX stub, the Windows stub and a
CMake package with sfx_add_package().")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link (zlib, the C and C++ runtimes) as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
configure_file(${CMAKE_SOURCE_DIR}/cmake/SfxCPackProject.cmake.in ${CMAKE_BINARY_DIR}/SfxCPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/SfxCPackProject.cmake)
include(CPack)
