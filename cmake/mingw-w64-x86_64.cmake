# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads) against the Qt and
# Jim Tcl that scripts/build-windows.sh builds into its cache. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(qz_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${qz_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qz_host}-g++-posix)
set(CMAKE_RC_COMPILER ${qz_host}-windres)

set(QZ_WINDOWS_CACHE "$ENV{QZ_WINDOWS_CACHE}")
if(NOT QZ_WINDOWS_CACHE)
  set(QZ_WINDOWS_CACHE /var/cache/qz-vade32-windows)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${qz_host} ${QZ_WINDOWS_CACHE}/qt5 ${QZ_WINDOWS_CACHE}/jimtcl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No host .pc file may answer for a Windows library.
set(ENV{PKG_CONFIG_LIBDIR} ${QZ_WINDOWS_CACHE}/jimtcl/lib/pkgconfig)

# add_test runs the Windows programs under Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
