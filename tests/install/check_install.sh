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

# The GStreamer plugin sits in the plugin folder beside the libraries and
# finds the installed libvantel from there.
plugin="$(dirname "$libdir")/gstreamer-1.0/libgstvantel.so"
if [[ ! -f "$plugin" ]]; then
  echo "missing $plugin"; status=1
elif ldd "$plugin" | grep -q 'not found'; then
  echo "installed plugin does not find its libraries"; ldd "$plugin"; status=1
elif ! ldd "$plugin" | grep -q "libvantel.so.* => $prefix/"; then
  echo "installed plugin does not use the installed libvantel"; ldd "$plugin"; status=1
fi

if [[ -x "$prefix/bin/tamber" ]]; then
  if ldd "$prefix/bin/tamber" | grep -E 'lib(movira|kestrine|vantel)' | grep -q 'not found'; then
    echo "installed tamber does not find its libraries"; status=1
  fi
fi
exit $status
