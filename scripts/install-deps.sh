#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tool and the tests need and the
# machine lacks. Pass "package" to add what the Debian package's build and test need
# (scripts/package-linux.sh, scripts/test-package.sh), "ci" for everything CI's passes need
# (Qt 6, clang for the fuzzers, clang-format for the formatting check, and the package's tools).
set -euo pipefail

# jimsh and openocd: the tests check file names on command lines against the real server's
# interpreter (they skip that check where these are missing). Qt's SQLite and PostgreSQL
# drivers carry the production record; postgresql: the shared-record tests start a server.
# Qt's tools: lrelease compiles the translations under translations/. iproute2: tests that
# start servers bring up the loopback of a network namespace of their own.
packages=(cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
          libgl1-mesa-dev libjim-dev zlib1g-dev libqt5sql5-sqlite libqt5sql5-psql
          postgresql fonts-noto-cjk fonts-dejavu-core xvfb xauth jimsh openocd iproute2)
# dpkg-dev: dpkg-shlibdeps; help2man: the window's manual page; xdotool and imagemagick drive
# and photograph the installed window.
package_tools=(dpkg-dev help2man lintian xdotool imagemagick)
case "${1:-}" in
  package) packages+=("${package_tools[@]}") ;;
  ci) packages+=(qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools libqt6sql6-sqlite
                 libqt6sql6-psql clang clang-format libclang-rt-14-dev "${package_tools[@]}") ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
