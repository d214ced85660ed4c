#!/usr/bin/env bash
# usage: check_install.sh <build dir> <this folder> <C compiler> <C++ compiler>
set -euo pipefail
build="$1"; here="$2"; cc="$3"; cxx="$4"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(find "$prefix" -name pkgconfig -type d | head -n1)"
export PKG_CONFIG_PATH="$libdir"

# A clip for the Movira program: 66 x 50 (rows padded), red below and blue
# above, through the colour conversion (YUV 4:2:0).
clip="$prefix/clip.avi"
ffmpeg -nostdin -v error -f lavfi \
  -i "color=c=red:s=66x50:r=25,drawbox=x=0:y=0:w=66:h=25:color=blue:t=fill" \
  -frames:v 12 -c:v mpeg4 -q:v 2 -pix_fmt yuv420p "$clip"

status=0
for lib in movira kestrine vantel; do
  if [[ ! -f "$libdir/$lib.pc" ]]; then
    echo "missing $lib.pc"; status=1; continue
  fi
  exe="$prefix/use_$lib"
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror "$here/use_$lib.c" -o "$exe" \
        $(pkg-config --cflags --libs "$lib") -Wl,-rpath,"$(pkg-config --variable=libdir "$lib")"
  args=()
  [[ $lib == movira ]] && args=("$clip")
  "$exe" "${args[@]}" || { echo "use_$lib failed"; status=1; }
  # The installed library exports exactly what the installed header declares.
  cmake -DLIBRARY="$(pkg-config --variable=libdir "$lib")/lib$lib.so" \
        -DHEADER="$(pkg-config --variable=includedir "$lib")/$lib.h" \
        -P "$here/../../cmake/CheckExports.cmake" || { echo "lib$lib.so exports"; status=1; }
  # The C++ owners' header is installed beside the C header.
  [[ -f "$(pkg-config --variable=includedir "$lib")/$lib.hpp" ]] || { echo "missing $lib.hpp"; status=1; }
done

# The three owners' headers together, as a C++ program sees them.
# shellcheck disable=SC2046
if "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/use_owners.cpp" -o "$prefix/use_owners" \
      $(pkg-config --cflags --libs movira kestrine vantel) \
      -Wl,-rpath,"$(pkg-config --variable=libdir movira)"; then
  "$prefix/use_owners" "$clip" || { echo "use_owners failed"; status=1; }
else
  echo "use_owners does not build"; status=1
fi

# The GStreamer plugin sits in the plugin folder beside the libraries and
# finds the installed libvantel from there.
plugin="$(dirname "$libdir")/gstreamer-1.0/libgstvantel.so"
# (ldd's output is taken whole first: with pipefail, grep -q ending the pipe
# early would make ldd's SIGPIPE read as "no match".)
if [[ ! -f "$plugin" ]]; then
  echo "missing $plugin"; status=1
else
  plugin_deps="$(ldd "$plugin")"
  if grep -q 'not found' <<<"$plugin_deps"; then
    echo "installed plugin does not find its libraries"; echo "$plugin_deps"; status=1
  elif ! grep -q "libvantel.so.* => $prefix/" <<<"$plugin_deps"; then
    echo "installed plugin does not use the installed libvantel"; echo "$plugin_deps"; status=1
  fi
fi

if [[ -x "$prefix/bin/tamber" ]]; then
  if ldd "$prefix/bin/tamber" | grep -E 'lib(movira|kestrine|vantel)' | grep 'not found' >/dev/null; then
    echo "installed tamber does not find its libraries"; status=1
  fi
fi
# Desktop integration: a valid entry that offers the program for video files
# and passes the file as %f, and its icon, scalable and at each PNG size.
if [[ -x "$prefix/bin/tamber" ]]; then
  entry="$prefix/share/applications/tamber.desktop"
  if [[ ! -f "$entry" ]]; then
    echo "missing share/applications/tamber.desktop"; status=1
  else
    # Strict: errors the tool lets pass "for now" and warnings fail too.
    problems="$(desktop-file-validate "$entry" 2>&1)" || problems="${problems:-exit status $?}"
    [[ -z "$problems" ]] || { echo "tamber.desktop does not validate: $problems"; status=1; }
    grep -qx 'Exec=tamber %f' "$entry" || { echo "tamber.desktop: Exec does not pass %f"; status=1; }
    grep -qx 'Icon=tamber' "$entry" || { echo "tamber.desktop: no Icon=tamber"; status=1; }
    types="$(sed -n 's/^MimeType=//p' "$entry")"
    for type in video/x-msvideo video/mp4 video/quicktime video/x-matroska video/webm; do
      [[ ";$types" == *";$type;"* ]] || { echo "tamber.desktop: $type missing"; status=1; }
    done
    # What the desktop's "Open With" asks: which programs take an MP4. Only
    # the scratch prefix is looked at (a private HOME, no system folders);
    # the entry shows only when its program is found on the PATH.
    update-desktop-database "$prefix/share/applications"
    offered="$(PATH="$prefix/bin:$PATH" HOME="$prefix/home" XDG_DATA_HOME="$prefix/home/share" \
               XDG_DATA_DIRS="$prefix/share" gio mime video/mp4 2>&1 || true)"
    grep -q 'tamber.desktop' <<<"$offered" || { echo "Open With does not offer Tamber: $offered"; status=1; }
  fi
  icons="$prefix/share/icons/hicolor"
  grep -q '<svg' "$icons/scalable/apps/tamber.svg" 2>/dev/null || { echo "missing scalable icon"; status=1; }
  for size in 16 22 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/tamber.png"
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    dims="$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | xargs)"
    want="0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))"
    [[ "$(head -c4 "$png" 2>/dev/null | od -An -c | xargs)" == "211 P N G" && "$dims" == "$want" ]] ||
      { echo "icon ${size}x${size}: missing or not a ${size}x${size} PNG ($dims)"; status=1; }
  done
fi
exit $status
