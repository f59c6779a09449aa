#!/usr/bin/env bash
# Cross-builds the Windows package on Debian: MinGW-w64 compilers, Qt 5 base and Jim Tcl built
# once from Debian's source packages into a cache outside the checkout, then QZ-Vade32.exe,
# qzvade.exe and the stand-in openocd.exe, packed as QZ-Vade32-<version>-windows-x64.zip (the
# portable copy) and as the setup program QZ-Vade32-<version>-setup.exe (NSIS).
#   scripts/build-windows.sh            everything
#   scripts/build-windows.sh deps       only the cache (cross tools, Qt, SQLite, Jim Tcl)
# QZ_WINDOWS_CACHE picks the cache folder; BUILD_DIR the build tree (build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
cache=${QZ_WINDOWS_CACHE:-/var/cache/qz-vade32-windows}
build_dir=$(realpath -m "${BUILD_DIR:-build-windows}")
jobs=$(nproc)
host=x86_64-w64-mingw32
qt_prefix=$cache/qt5
jim_prefix=$cache/jimtcl
sqlite_dir=$cache/sqlite
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

log() { echo "== $* ($(date +%H:%M:%S))"; }

# qttools5-dev-tools: the build machine's lrelease compiles the translations for Windows too.
# nsis: makensis builds the setup program; imagemagick makes its icon (and takes screenshots).
install_tools() {
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64
                  fonts-wine dpkg-dev tcl zip unzip cmake make pkg-config xvfb xauth imagemagick
                  xdotool iproute2 libz-mingw-w64-dev qttools5-dev-tools nsis)
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # The posix thread variant: the win32 one lacks std::mutex and std::thread.
  "${sudo_cmd[@]}" update-alternatives --set $host-g++ /usr/bin/$host-g++-posix >/dev/null
  "${sudo_cmd[@]}" update-alternatives --set $host-gcc /usr/bin/$host-gcc-posix >/dev/null
}

# Source packages need a deb-src line for the archive the machine already uses.
enable_source_packages() {
  if apt-get source --print-uris -qq jimtcl >/dev/null 2>&1 &&
    [ -n "$(apt-get source --print-uris -qq jimtcl 2>/dev/null)" ]; then
    return
  fi
  local list=/etc/apt/sources.list.d/debian.sources
  if [ -f $list ] && ! grep -q '^Types:.*deb-src' $list; then
    "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' $list
  elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee -a /etc/apt/sources.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
}

# Unpacks a Debian source package under $cache/src and prints its folder.
fetch_source() {
  local package=$1 pattern=$2
  mkdir -p "$cache/src"
  (cd "$cache/src" && ls -d $pattern >/dev/null 2>&1 ||
    apt-get source -qq --only-source "$package" >/dev/null 2>&1 ||
    apt-get source -qq --only-source "$package" >&2)
  (cd "$cache/src" && ls -d $pattern | head -1)
}

# The one-file SQLite for Qt's SQLite driver (Debian's Qt source leaves the bundled copy out).
build_sqlite_amalgamation() {
  [ -f "$sqlite_dir/sqlite3.c" ] && return
  log "SQLite amalgamation"
  local src
  src=$cache/src/$(fetch_source sqlite3 'sqlite3-[0-9]*/')
  rm -rf "$cache/sqlite-build" && mkdir -p "$cache/sqlite-build"
  (cd "$cache/sqlite-build" && "$src/configure" >/dev/null && make -s sqlite3.c >/dev/null)
  mkdir -p "$sqlite_dir"
  cp "$cache/sqlite-build/sqlite3.c" "$cache/sqlite-build/sqlite3.h" "$sqlite_dir/"
  rm -rf "$cache/sqlite-build"
}

build_qt() {
  [ -f "$qt_prefix/.qz-complete" ] && return
  log "Qt 5 base for Windows (the long step)"
  local src
  src=$cache/src/$(fetch_source qtbase-opensource-src 'qtbase-opensource-src-[0-9]*/')
  # Qt at -O1: a third less compile time than -O2 and -O3, and the tool waits on the probe,
  # not on Qt.
  sed -i 's/^\(QMAKE_CFLAGS_OPTIMIZE\(_FULL\)\? *=\).*/\1 -O1/' "$src/mkspecs/common/gcc-base.conf"
  # Put SQLite where Qt's bundled copy would be, so that -qt-sqlite builds the driver.
  mkdir -p "$src/src/3rdparty/sqlite"
  cp "$sqlite_dir/sqlite3.c" "$sqlite_dir/sqlite3.h" "$src/src/3rdparty/sqlite/"
  [ -f "$src/src/3rdparty/sqlite.pri" ] || cat >"$src/src/3rdparty/sqlite.pri" <<'EOF'
CONFIG(release, debug|release):DEFINES *= NDEBUG
DEFINES += SQLITE_ENABLE_COLUMN_METADATA SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_COMPLETE SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS5 SQLITE_ENABLE_RTREE SQLITE_OMIT_DEPRECATED
!contains(CONFIG, largefile):DEFINES += SQLITE_DISABLE_LFS
INCLUDEPATH += $$PWD/sqlite
SOURCES += $$PWD/sqlite/sqlite3.c
TR_EXCLUDE += $$PWD/*
EOF
  # Shared libraries: small test programs that link fast, and the DLLs travel with the tool.
  # Only what the tool uses: no OpenGL, D-Bus, ICU or SQL drivers other than SQLite.
  local options=(-prefix "$qt_prefix" -xplatform win32-g++ -device-option CROSS_COMPILE=$host-
    -release -opensource -confirm-license -nomake examples -nomake tests -no-opengl -no-dbus
    -no-icu -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
    -sql-sqlite -qt-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-feature-tabletevent)
  local build=$cache/qt5-build
  # Kept until installed: a second try reuses the host qmake and what was compiled.
  if [ "$(cat "$build/.qz-options" 2>/dev/null)" != "${options[*]}" ]; then
    rm -rf "$build" && mkdir -p "$build"
    (cd "$build" && "$src/configure" "${options[@]}")
    echo "${options[*]}" >"$build/.qz-options"
  fi
  # configure writes only the top Makefile; the one under src/ names the module targets.
  [ -f "$build/src/Makefile" ] || make -C "$build" -s sub-src-qmake_all >/dev/null
  # Only the modules, tools and plugins the tool loads, not all of Qt base.
  # The modules without a window first: the platform and command-line tests need no more.
  nice -n 19 make -C "$build/src" -j"$jobs" -s sub-corelib-make_first sub-testlib-make_first \
    sub-network-make_first sub-sql-make_first
  nice -n 19 make -C "$build/src" -j"$jobs" -s sub-gui-make_first sub-widgets-make_first \
    sub-winmain-make_first sub-uic-make_first sub-platformsupport-make_first \
    sub-platformheaders-make_first sub-plugins-qmake_all
  local plugins=(platforms/windows platforms/offscreen styles/windowsvista sqldrivers/sqlite)
  for plugin in "${plugins[@]}"; do
    nice -n 19 make -C "$build/src/plugins/$plugin" -j"$jobs" -s
  done
  for part in tools/moc tools/rcc tools/uic corelib network sql gui widgets testlib winmain \
    platformsupport platformheaders "${plugins[@]/#/plugins/}"; do
    make -C "$build/src/$part" -s install >/dev/null
  done
  make -C "$build" -s install_mkspecs >/dev/null
  # Qt's CMake files name the host qmake; it stays with the rest.
  cp "$build/bin/qmake" "$qt_prefix/bin/"
  touch "$qt_prefix/.qz-complete"
  rm -rf "$build"
}

build_jim() {
  [ -f "$jim_prefix/lib/libjim.a" ] && return
  log "Jim Tcl for Windows"
  local src
  src=$cache/src/$(fetch_source jimtcl 'jimtcl-[0-9]*/')
  rm -rf "$cache/jim-build" && cp -r "$src" "$cache/jim-build"
  # The default extensions, as far as they exist for Windows.
  (cd "$cache/jim-build" && ./configure --host=$host --prefix="$jim_prefix" --disable-docs \
    >/dev/null && nice -n 19 make -j"$jobs" -s libjim.a >/dev/null)
  mkdir -p "$jim_prefix/lib" "$jim_prefix/include"
  cp "$cache/jim-build/libjim.a" "$jim_prefix/lib/"
  cp "$cache/jim-build"/jim*.h "$jim_prefix/include/"
  rm -rf "$cache/jim-build"
}

build_deps() {
  install_tools
  "${sudo_cmd[@]}" mkdir -p "$cache"
  "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache"
  enable_source_packages
  build_sqlite_amalgamation
  build_qt
  build_jim
}

# The tool, its tests and the stand-in, built against the cache.
build_tool() {
  log "QZ-Vade32 for Windows"
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DQt5_DIR="$qt_prefix/lib/cmake/Qt5" >/dev/null
  nice -n 19 cmake --build "$build_dir" -j"$jobs"
}

version=$(sed -n 's/^project(QZ-Vade32 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
stage=$build_dir/package/QZ-Vade32-$version-windows-x64

# The zip holds the build tree's bin folder: the tool, the stand-in under openocd/, and what
# they load at run time beside them.
pack() {
  local zip gcc_dlls
  zip=$build_dir/QZ-Vade32-$version-windows-x64.zip
  gcc_dlls=$(dirname "$($host-g++-posix -print-libgcc-file-name)")
  rm -rf "$build_dir/package" "$zip" && mkdir -p "$stage"
  cp -r "$build_dir/bin/." "$stage/"
  # The Qt libraries the programs import, and nothing else.
  local qt_dlls
  qt_dlls=$(for exe in "$stage"/*.exe; do $host-objdump -p "$exe"; done |
    sed -n 's/.*DLL Name: \(Qt5[A-Za-z]*\.dll\)/\1/p' | sort -u)
  for dll in $qt_dlls; do
    cp "$qt_prefix/bin/$dll" "$stage/"
  done
  cp "$gcc_dlls/libstdc++-6.dll" "$gcc_dlls/libgcc_s_seh-1.dll" \
    "/usr/$host/lib/libwinpthread-1.dll" "$stage/"
  mkdir -p "$stage/platforms" "$stage/styles"
  cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
  cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  if [ -f "$stage/Qt5Sql.dll" ]; then
    mkdir -p "$stage/sqldrivers"
    cp "$qt_prefix/plugins/sqldrivers/qsqlite.dll" "$stage/sqldrivers/"
  fi
  $host-strip --strip-unneeded "$stage"/*.exe "$stage"/lib*.dll "$stage"/openocd/bin/*.exe 2>/dev/null || true
  # The icon of the Start menu entry and of the setup program.
  convert "$source_dir/resources/images/ic_launcher.png" -define icon:auto-resize=64,48,32,16 \
    "$stage/QZ-Vade32.ico"
  (cd "$build_dir/package" && zip -qr9 "$zip" "$(basename "$stage")")
  log "packed $zip ($(du -h "$zip" | cut -f1))"
}

# The setup program installs what the zip holds; its uninstaller deletes exactly those files,
# listed here from the same folder, and then the folders left empty, deepest first.
make_installer() {
  local setup=$build_dir/QZ-Vade32-$version-setup.exe list=$build_dir/package/uninstall-files.nsh
  (cd "$stage" &&
    find . -type f | sort | sed 's|^\./||; s|\$|$$|g; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|' &&
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|\$|$$|g; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') >"$list"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILE_LIST="$list" -DOUTFILE="$setup" \
    "$source_dir/packaging/windows/qz-vade32.nsi"
  log "packed $setup ($(du -h "$setup" | cut -f1))"
}

build_deps
[ "${1:-}" = deps ] && exit 0
build_tool
pack
make_installer
