# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution's hardening for the Release build, so that programs built outside the package
# are as hard to exploit as the packaged ones.
#
# Only the Release build: the sanitizer and fuzz builds bring their own instrumentation, which the
# checks below would only blur, and the Debian package configures with the build type "None" and
# gets these flags (and more) from dpkg-buildflags.
include(CheckCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(TORVEK_HARDENING "Harden the Release build (fortified libc calls, stack checks, PIE, RELRO)"
       ON)

if(NOT TORVEK_HARDENING OR NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR TORVEK_SANITIZE
   OR TORVEK_FUZZ)
  return()
endif()

# Level 3 also checks buffers whose size is known only at run time (__builtin_dynamic_object_size,
# GCC 12 and Clang 9 on); glibc before 2.34 reads it as level 2, so it never weakens anything.
set(fortify_level 2)
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 9))
  set(fortify_level 3)
endif()
# -U first: some compilers predefine a level, and a second definition would be a warning.
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify_level})

# Flags that the compiler or the target may lack (-fcf-protection is x86 only) are left out rather
# than failing the build.
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "torvek_has${flag}" result)
  check_compiler_flag(CXX ${flag} ${result})
  if(${result})
    add_compile_options(${flag})
  else()
    message(STATUS "Hardening: ${flag} is not supported, left out")
  endif()
endforeach()

check_linker_flag(CXX "-Wl,-z,relro,-z,now" torvek_has_relro_now)
if(torvek_has_relro_now)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES C CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Our libraries are static and linked only into executables, where no symbol can be interposed;
  # the -fPIC they get would otherwise keep GCC from inlining their exported functions.
  check_compiler_flag(CXX -fno-semantic-interposition torvek_has_no_interposition)
  if(torvek_has_no_interposition)
    add_compile_options(-fno-semantic-interposition)
  endif()
else()
  message(STATUS "Hardening: position-independent executables are not supported: ${pie_output}")
endif()
