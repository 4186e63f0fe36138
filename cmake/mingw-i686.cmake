# CMake toolchain file: cross-builds the runtime for 32-bit Windows with
# Debian's mingw-w64 compilers, statically linked against the Tcl, Tk and
# [incr Tcl] that scripts/build-windows builds (CAPSULE_WIN_DEPS names that
# directory) and against Debian's zlib for mingw.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DCAPSULE_WIN_DEPS=/var/cache/capsule-win/<versions>

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CAPSULE_WIN_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${CAPSULE_WIN_HOST}-gcc)
set(CMAKE_CXX_COMPILER ${CAPSULE_WIN_HOST}-g++)
set(CMAKE_RC_COMPILER ${CAPSULE_WIN_HOST}-windres)

# The toolchain file is read again for every try_compile project.
if(NOT CAPSULE_WIN_DEPS AND DEFINED ENV{CAPSULE_WIN_DEPS})
  set(CAPSULE_WIN_DEPS "$ENV{CAPSULE_WIN_DEPS}")
endif()
if(NOT CAPSULE_WIN_DEPS OR NOT EXISTS "${CAPSULE_WIN_DEPS}/lib/libtcl86.a")
  message(FATAL_ERROR "CAPSULE_WIN_DEPS must name the directory of Tcl, Tk and "
    "[incr Tcl] built by scripts/build-windows")
endif()
set(ENV{CAPSULE_WIN_DEPS} "${CAPSULE_WIN_DEPS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAPSULE_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${CAPSULE_WIN_HOST} ${CAPSULE_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tcl's headers declare their procedures dllimport unless told that Tcl is
# linked statically. Everything is linked statically, the C and C++
# run-time libraries included, so the executable needs no DLL of ours.
set(CMAKE_C_FLAGS_INIT "-DSTATIC_BUILD")
set(CMAKE_CXX_FLAGS_INIT "-DSTATIC_BUILD")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Where the top-level project looks for its dependencies. The libraries
# carry the Windows system libraries they need; the stub libraries serve
# the parts built against Tcl's and Tk's stub tables.
set(_deps "${CAPSULE_WIN_DEPS}")
set(_tcl_syslibs netapi32 kernel32 user32 advapi32 userenv ws2_32)
set(_tk_syslibs gdi32 comdlg32 imm32 comctl32 shell32 uuid ole32 oleaut32)
set(TCL_INCLUDE_DIR "${_deps}/include" CACHE PATH "Tcl headers (Windows)")
set(TK_INCLUDE_DIR "${_deps}/include" CACHE PATH "Tk headers (Windows)")
set(TCL_PRIVATE_INCLUDE_DIR "${_deps}/include/tcl-private/generic" CACHE PATH
  "Tcl private headers (Windows)")
# The platform half of Tcl's private headers (tclWinPort.h on Windows).
set(TCL_UNIX_INCLUDE_DIR "${_deps}/include/tcl-private/win" CACHE PATH
  "Tcl private platform headers (Windows)")
set(TCL_LIBRARY "${_deps}/lib/libtcl86.a;${_deps}/lib/libtclstub86.a;${_tcl_syslibs}"
  CACHE STRING "Tcl libraries (Windows, static)")
set(TK_LIBRARY "${_deps}/lib/libtk86.a;${_deps}/lib/libtkstub86.a;${_deps}/lib/tk_base.res.o;${_tk_syslibs}"
  CACHE STRING "Tk libraries and resources (Windows, static)")
set(ITCL_INCLUDE_DIR "${_deps}/include" CACHE PATH "[incr Tcl] headers (Windows)")
set(ITCL_LIBRARY "${_deps}/lib/itcl3.4/libitcl34.a;${_deps}/lib/itcl3.4/libitclstub34.a"
  CACHE STRING "[incr Tcl] libraries (Windows, static)")
set(ZLIB_INCLUDE_DIR "/usr/${CAPSULE_WIN_HOST}/include" CACHE PATH "zlib headers (Windows)")
set(ZLIB_LIBRARY "/usr/${CAPSULE_WIN_HOST}/lib/libz.a" CACHE FILEPATH "zlib (Windows, static)")

# The script libraries that go into the archive of a Windows executable.
set(CAPSULE_WIN_TCL_LIBRARY "${_deps}/lib/tcl8.6" CACHE PATH "")
set(CAPSULE_WIN_TK_LIBRARY "${_deps}/lib/tk8.6" CACHE PATH "")
set(CAPSULE_WIN_ITCL_LIBRARY "${_deps}/lib/itcl3.4" CACHE PATH "")

# Neither the sanitizers nor the GoogleTest unit tests exist for this
# target; the Windows tests run the executable under Wine instead.
set(CAPSULE_SANITIZE OFF CACHE BOOL "")
set(CAPSULE_TESTS OFF CACHE BOOL "")
