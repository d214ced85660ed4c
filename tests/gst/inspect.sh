#!/usr/bin/env bash
# gst-inspect-1.0 loads the plugin from GST_PLUGIN_PATH and shows both
# elements with their documented properties and defaults.
# usage: inspect.sh <tools dir> <README>
set -euo pipefail
status=0
expect() {  # element, fixed text that must appear in its description
  grep -qF -- "$2" <<<"${out[$1]}" || { echo "gst-inspect-1.0 $1: no \"$2\""; status=1; }
}
declare -A out
for element in vantelsrc vantelsink; do
  out[$element]="$(gst-inspect-1.0 "$element" 2>&1)" || {
    echo "gst-inspect-1.0 $element failed:"; echo "${out[$element]}"; exit 1; }
done
for element in vantelsrc vantelsink; do
  expect "$element" "protocol"
  expect "$element" "(3): memory"
  expect "$element" "(1): udp"
  expect "$element" "(2): tcp"
  expect "$element" 'Default: 3, "memory"'
  expect "$element" "port"
  expect "$element" "Default: 0"
done
expect vantelsrc "video/x-raw"
expect vantelsrc "GstPushSrc"
expect vantelsrc "framerate"
expect vantelsrc "Default: 0/1"
expect vantelsink "host"
expect vantelsink 'Default: "localhost"'
expect vantelsink "GstBaseSink"
# The plugin file is the one from this build, and it is not blacklisted.
plugin="$(gst-inspect-1.0 vantel 2>&1)"
grep -qF "${GST_PLUGIN_PATH%%:*}" <<<"$plugin" || { echo "plugin not from the build tree:"; echo "$plugin"; status=1; }
if gst-inspect-1.0 -b 2>&1 | grep -q vantel; then echo "plugin blacklisted"; status=1; fi
exit $status
