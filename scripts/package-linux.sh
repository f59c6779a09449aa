#!/usr/bin/env bash
# Builds the Debian package qz-vade32_<version>_<architecture>.deb (amd64 here) with dpkg-deb:
# the tool, qzvade and the stand-in debug server with its scripts in /opt/qz-vade32 (the layout
# of the build tree's bin folder, which the tool expects beside itself), links in /usr/bin, the
# desktop entry and icon, manual pages, bash completion and the probe rule for udev; Depends
# from the libraries the programs link (dpkg-shlibdeps).
#   scripts/package-linux.sh       a Release build in build-package, then the package in it
# BUILD_DIR names the build tree: one already configured (CI gives its test build) is only
# brought up to date for the programs the package holds; a new one is configured for Release
# with Debian's hardening flags. The package goes into the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath -m "${BUILD_DIR:-build-package}")
maintainer=${QZ_PACKAGE_MAINTAINER:-QZ-Vade32 developers <qz-vade32@example.org>}
umask 022

log() { echo "== $* ($(date +%H:%M:%S))"; }

build_programs() {
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    log "configuring a Release build in $build_dir"
    local flags=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get)
    CXXFLAGS="$("${flags[@]}" CPPFLAGS) $("${flags[@]}" CXXFLAGS)" LDFLAGS="$("${flags[@]}" LDFLAGS)" \
      cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  fi
  log "building the programs in $build_dir"
  # The help files need qzvade, and both programs the stand-in.
  cmake --build "$build_dir" -j"$(nproc)" --target QZ-Vade32 qzvade_help_files
}

version=$(sed -n 's/^project(QZ-Vade32 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
architecture=$(dpkg --print-architecture)
deb=$build_dir/qz-vade32_${version}_${architecture}.deb
work=$build_dir/deb
# dpkg-shlibdeps expects the package's files where a Debian source package puts them.
root=$work/debian/qz-vade32
program_dir=$root/opt/qz-vade32
doc_dir=$root/usr/share/doc/qz-vade32

# The project's install rules lay out the programs under bin/ and the rest under share/; the
# package takes bin/ whole as its program folder and puts each shared file where Debian looks.
stage() {
  local installed=$work/installed
  rm -rf "$work" && mkdir -p "$root/DEBIAN"
  cmake --install "$build_dir" --prefix "$installed" >/dev/null
  mkdir -p "$program_dir" "$root/usr/bin" "$root/usr/share/man/man1" "$doc_dir"
  mv "$installed"/bin/* "$program_dir/"
  mv "$installed/share/applications" "$installed/share/icons" "$installed/share/bash-completion" \
    "$root/usr/share/"
  mv "$installed/share/man/man1/qzvade.1" "$root/usr/share/man/man1/"
  # A file a new install rule adds must be given its place here, not left out unnoticed.
  local left
  left=$(find "$installed" -type f)
  if [ -n "$left" ]; then
    printf 'the package has no place for:\n%s\n' "$left" >&2
    exit 1
  fi
  rm -rf "$installed"

  ln -s /opt/qz-vade32/QZ-Vade32 "$root/usr/bin/QZ-Vade32"
  ln -s /opt/qz-vade32/qzvade "$root/usr/bin/qzvade"
  SOURCE_DATE_EPOCH=$date_epoch help2man --no-info --no-discard-stderr \
    --name "program, verify and erase the qz32f030 flash through a debug server" \
    --output "$root/usr/share/man/man1/QZ-Vade32.1" "$program_dir/QZ-Vade32"
  gzip -9n "$root"/usr/share/man/man1/*.1
  install -D -m 644 "$source_dir/packaging/linux/70-qz-vade32.rules" \
    "$root/usr/lib/udev/rules.d/70-qz-vade32.rules"
  install -D -m 644 "$source_dir/packaging/linux/lintian-overrides" \
    "$root/usr/share/lintian/overrides/qz-vade32"
  install -m 644 "$source_dir/packaging/linux/copyright" "$doc_dir/copyright"
  printf 'qz-vade32 (%s) unstable; urgency=medium\n\n  * Version %s.\n\n -- %s  %s\n' \
    "$version" "$version" "$maintainer" "$(date -u -R -d "@$date_epoch")" | gzip -9n >"$doc_dir/changelog.gz"

  # Stripped as Debian's own packages are (a debug build's tree too).
  local elf
  for elf in "$program_dir/QZ-Vade32" "$program_dir/qzvade" "$program_dir/openocd/bin/openocd"; do
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$elf"
  done
  find "$root" -type d -exec chmod 755 {} +
  find "$root" -type f -exec chmod 644 {} +
  chmod 755 "$program_dir/QZ-Vade32" "$program_dir/qzvade" "$program_dir/openocd/bin/openocd"
}

# The packages of the libraries the programs link.
shlib_depends() {
  mkdir -p "$work/debian"
  printf 'Source: qz-vade32\n\nPackage: qz-vade32\nArchitecture: %s\n' "$architecture" >"$work/debian/control"
  (cd "$work" && dpkg-shlibdeps -O "$program_dir/QZ-Vade32" "$program_dir/qzvade" \
    "$program_dir/openocd/bin/openocd" | sed -n 's/^shlibs:Depends=//p')
}

# Besides the linked libraries, Depends names the Qt SQL plugin the production record loads at
# run time (SQLite), which no link shows; the PostgreSQL one serves a shared record only.
control() {
  local qt_major sql_plugin=libqt5sql5 linked
  qt_major=$(sed -n 's/^QZ_QT_MAJOR:STRING=//p' "$build_dir/CMakeCache.txt")
  [ "$qt_major" = 6 ] && sql_plugin=libqt6sql6
  linked=$(shlib_depends)
  cat >"$root/DEBIAN/control" <<EOF
Package: qz-vade32
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $linked, $sql_plugin-sqlite
Recommends: fonts-noto-cjk
Suggests: $sql_plugin-psql
Section: electronics
Priority: optional
Description: flash programming tool for the qz32f030 microcontroller
 QZ-Vade32 (RU32 Zoveruzovu) programs, verifies and erases the flash of the
 qz32f030 through a CMSIS-DAP or J-Link probe, reads and edits target memory,
 edits option bytes and keeps a production record. qzvade does the same from
 the command line, for production lines and scripts.
 .
 Both drive a debug server (OpenOCD) in /opt/qz-vade32/openocd; the package
 carries a stand-in there that simulates a qz32f030, so the tool can be tried
 without a probe. A udev rule gives the user at the seat access to the probes.
EOF
  install -m 755 "$source_dir/packaging/linux/postinst" "$root/DEBIAN/"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum >DEBIAN/md5sums)
  chmod 644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
}

scripts/install-deps.sh package
# File dates and the changelog's: the last commit's time, so that a rebuild is the same file.
date_epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$date_epoch
build_programs
log "staging the package"
stage
control
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
log "packed $deb ($(du -h "$deb" | cut -f1))"
