# The Windows runtime: a 32-bit GUI executable (-mwindows) linked
# statically against the command set, [incr Tcl], Tk (with its resources:
# cursors, bitmaps, dialog templates), Tcl and zlib, and against the C and
# C++ run-time libraries (the toolchain file links with -static). Included
# by startup/CMakeLists.txt in place of the Linux hosts when cross-building
# with cmake/mingw-i686.cmake. Its entry point is WinMain
# (platform/windows/entry.cpp): nothing of ours defines main, so the
# run-time library's own main, which calls WinMain, is the one linked.
add_executable(capsule_runtime WIN32
  ${CMAKE_SOURCE_DIR}/platform/windows/entry.cpp
  ${CMAKE_SOURCE_DIR}/startup/main.cpp
  ${CMAKE_SOURCE_DIR}/startup/appinit.cpp)
set_target_properties(capsule_runtime PROPERTIES OUTPUT_NAME capsule)
target_link_libraries(capsule_runtime PRIVATE
  capsule_core ${ITCL_LIBRARY} ${TK_LIBRARY})
