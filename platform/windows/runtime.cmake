# The Windows runtime: a 32-bit GUI executable (-mwindows) linked
# statically against the command set, [incr Tcl], Tk (with its resources:
# cursors, bitmaps, dialog templates), Tcl and zlib, and against the C and
# C++ run-time libraries (the toolchain file links with -static), with its
# application manifest (platform/windows/capsule.rc). Included
# by startup/CMakeLists.txt in place of the Linux hosts when cross-building
# with cmake/mingw-i686.cmake. Its entry point is WinMain
# (platform/windows/entry.cpp): nothing of ours defines main, so the
# run-time library's own main, which calls WinMain, is the one linked.
# The runtime's application manifest comes in as a resource script.
enable_language(RC)
add_executable(capsule_runtime WIN32
  ${CMAKE_SOURCE_DIR}/platform/windows/capsule.rc
  ${CMAKE_SOURCE_DIR}/platform/windows/entry.cpp
  ${CMAKE_SOURCE_DIR}/startup/main.cpp
  ${CMAKE_SOURCE_DIR}/startup/appinit.cpp)
set_target_properties(capsule_runtime PROPERTIES OUTPUT_NAME capsule)
target_include_directories(capsule_runtime PRIVATE ${ITCL_INCLUDE_DIR})
target_link_libraries(capsule_runtime PRIVATE
  capsule_core ${ITCL_LIBRARY} ${TK_LIBRARY})

# What the application form of scripts/wrap.tcl takes from this build: the
# Windows script libraries (Tcl's modules lie beside its library here) and
# the host's extension, when scripts/build-windows names it.
set(CAPSULE_WRAP_EXT "" CACHE FILEPATH "The Linux extension the wrap step loads")
capsule_itcl_index(${CAPSULE_WIN_ITCL_LIBRARY}/pkgIndex.tcl _itcl_index)
capsule_wrap_info("${CAPSULE_WRAP_EXT}"
  ${CAPSULE_WIN_TCL_LIBRARY}=lib/tcl8.6 ${CAPSULE_WIN_DEPS}/lib/tcl8=lib/tcl8
  ${CAPSULE_WIN_TK_LIBRARY}=lib/tk8.6 ${CAPSULE_WIN_ITCL_LIBRARY}/itcl.tcl=lib/itcl3.4/itcl.tcl
  ${_itcl_index}=lib/itcl3.4/pkgIndex.tcl)
