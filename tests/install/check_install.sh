#!/usr/bin/env bash
# usage: check_install.sh <build dir> <this folder> <C compiler>
set -euo pipefail
build="$1"; here="$2"; cc="$3"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(find "$prefix" -name pkgconfig -type d | head -n1)"
export PKG_CONFIG_PATH="$libdir"

status=0
for lib in movira kestrine vantel; do
  if [[ ! -f "$libdir/$lib.pc" ]]; then
    echo "missing $lib.pc"; status=1; continue
  fi
  exe="$prefix/use_$lib"
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror "$here/use_$lib.c" -o "$exe" \
        $(pkg-config --cflags --libs "$lib") -Wl,-rpath,"$(pkg-config --variable=libdir "$lib")"
  "$exe" || { echo "use_$lib failed"; status=1; }
  # The installed library exports exactly what the installed header declares.
  cmake -DLIBRARY="$(pkg-config --variable=libdir "$lib")/lib$lib.so" \
        -DHEADER="$(pkg-config --variable=includedir "$lib")/$lib.h" \
        -P "$here/../../cmake/CheckExports.cmake" || { echo "lib$lib.so exports"; status=1; }
done

if [[ -x "$prefix/bin/tamber" ]]; then
  if ldd "$prefix/bin/tamber" | grep -E 'lib(movira|kestrine|vantel)' | grep -q 'not found'; then
    echo "installed tamber does not find its libraries"; status=1
  fi
fi
exit $status
