#!/usr/bin/env bash
# The Debian package as a user meets it: built (scripts/package-linux.sh), checked by lintian,
# installed with apt, run by a normal user from the installed files (qzvade -V, the window's
# smoke run, a verify by qzvade), its settings found in that user's configuration folder,
# removed with apt, and nothing it installed left behind. Needs root (apt, a user of its own);
# the user's runs happen in a network and pid namespace of their own.
#   scripts/test-package.sh        BUILD_DIR as for scripts/package-linux.sh; screenshots of
#                                  the window go to BUILD_DIR/package-shots
set -euo pipefail

# The part run as the test user, from a copy of this script: the commands on its PATH are the
# package's links in /usr/bin.
if [ "${1:-}" = --as-user ]; then
  version=$2 work=$3
  fail() { echo "FAILED: $*"; exit 1; }
  for command in qzvade QZ-Vade32; do
    [ "$(command -v $command)" = /usr/bin/$command ] || fail "$command is not the package's /usr/bin/$command"
  done
  said=$(qzvade -V)
  [ "$said" = "qzvade $version" ] || fail "qzvade -V says \"$said\", not qzvade $version"
  echo "qzvade -V: $said"
  export QZSIM_STATE=$HOME/chip.state
  "$work/smoke-linux-window.sh" QZ-Vade32 "$work/shots"
  # qzvade finds the same stand-in through its link and reads what the window wrote.
  python3 -c "import sys; sys.stdout.buffer.write(bytes((i*7+3)&255 for i in range(300)))" >"$HOME/fw.bin"
  qzvade --quiet verify "$HOME/fw.bin" || fail "qzvade verify of the window's image: exit $?"
  settings=${XDG_CONFIG_HOME:-$HOME/.config}/qz-vade32/QZ-Vade32.ini
  grep -q '^\[window\]' "$settings" 2>/dev/null ||
    fail "the window's settings are not in $settings"
  echo "settings written to $settings"
  exit 0
fi

self=$(realpath "$0")
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=BUILD_DIR "$self" "$@"
cd "$(dirname "$self")/.."
build_dir=$(realpath -m "${BUILD_DIR:-build-package}")
version=$(sed -n 's/^project(QZ-Vade32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$build_dir/qz-vade32_${version}_$(dpkg --print-architecture).deb
log() { echo "== $* ($(date +%H:%M:%S))"; }

BUILD_DIR=$build_dir scripts/package-linux.sh

log "lintian"
lintian --fail-on error "$deb"

# The package and /opt/qz-vade32 are the machine's: one package test at a time.
exec 9>/var/lock/qz-vade32-package-test.lock
flock -w 1200 9 || { echo "another package test holds the machine's installation"; exit 1; }
if dpkg-query -W -f='${db:Status-Abbrev}' qz-vade32 2>/dev/null | grep -q '^i'; then
  echo "qz-vade32 is installed on this machine already: remove it (apt remove qz-vade32) first"
  exit 1
fi

work=$(mktemp -d)
chmod 755 "$work"
user=qz-vade32-test-$$
installed=
cleanup() {
  [ -z "$installed" ] || DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq qz-vade32 >/dev/null || true
  if [ -d "$work/shots" ]; then
    rm -rf "$build_dir/package-shots" && cp -r "$work/shots" "$build_dir/package-shots"
  fi
  ! id "$user" >/dev/null 2>&1 || userdel "$user" || true
  rm -rf "$work"
}
trap cleanup EXIT

# The package's paths, and those of them the machine has before: folders such as /opt stay.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\.||; s|/$||' | grep . >"$work/paths"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/before"

log "apt install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
installed=1

log "running the installed tool as $user"
useradd --home-dir "$work/home" --create-home --shell /bin/bash --user-group "$user"
cp "$self" scripts/smoke-linux-window.sh scripts/smoke-window-steps.sh "$work/"
install -d -o "$user" -g "$user" "$work/shots"
# The user's own environment: no configuration folder, display or Qt platform of root's.
unshare -n -p -f --mount-proc bash -c 'ip link set lo up; exec runuser -u "$0" -- "$@"' "$user" \
  env -i HOME="$work/home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  "$work/$(basename "$self")" --as-user "$version" "$work"

log "apt remove qz-vade32"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq qz-vade32
installed=
status=$(dpkg-query -W -f='${db:Status-Abbrev}' qz-vade32 2>/dev/null || true)
[[ -z "$status" || "$status" == un* ]] || { echo "after apt remove qz-vade32 is \"$status\""; exit 1; }
left=()
while read -r path; do
  if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$work/before"; then
    left+=("$path")
  fi
done <"$work/paths"
if [ ${#left[@]} -gt 0 ]; then
  printf 'left after apt remove:\n'
  printf '  %s\n' "${left[@]}"
  exit 1
fi
echo "the package installed, ran as $user and left nothing behind"
