#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: a private prefix (made on first use),
# no Wine chatter, and Qt's and the compiler's DLLs found without copying them.
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
cache=${QZ_WINDOWS_CACHE:-/var/cache/qz-vade32-windows}
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qz-vade32-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
# Wine's drive Z: is the Linux root.
export WINEPATH="Z:$cache/qt5/bin;Z:$gcc_dlls;Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH=${QT_PLUGIN_PATH:-Z:$cache/qt5/plugins}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$wine" "$@"
