#!/usr/bin/env bash
# vantel-send --input -: raw frames from standard input arrive unchanged
# (bgr24 turned into the R, G, B that travels), and a short last frame ends
# the stream cleanly (exit 0, block removed).
# usage: send_input.sh <tools dir> <README>
set -euo pipefail
tools="$1"
source "$(dirname "$0")/harness.sh"

frame() {  # pix_fmt, file: one 64x48 test picture in that raw format
  ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 -f rawvideo -pix_fmt "$1" -y "$2"
}
frame rgb24 "$tmp/rgb24"; frame bgr24 "$tmp/bgr24"
frame rgb565le "$tmp/rgb565"; frame gray "$tmp/gray"

block=46060
# format of the input, raw file sent, raw file expected on the wire
for c in "rgb24 rgb24 rgb24" "bgr24 bgr24 rgb24" "rgb565 rgb565 rgb565" "gray gray gray"; do
  read -r format input expected <<<"$c"
  block=$((block + 1))
  rm -f "$tmp/fifo"; mkfifo "$tmp/fifo"
  "$tools/vantel-send" --input - --size 64x48 --format "$format" --port $block <"$tmp/fifo" \
    2>"$tmp/send.log" &
  send=$!; pids+=($send)
  exec 3>"$tmp/fifo"
  "$tools/vantel-recv" --port $block --frames 1 --timeout 60 >"$tmp/got" 2>"$tmp/recv.log" &
  recv=$!; pids+=($recv)
  # Whole frames until the receiver has one (the sender sends each at once).
  while kill -0 $recv 2>/dev/null; do cat "$tmp/$input" >&3; sleep 0.05; done
  wait $recv || fail "$format: vantel-recv got nothing"
  cmp -s "$tmp/got" "$tmp/$expected" || fail "$format: the frame changed on the way"
  # A short last frame: the stream ends, the sender exits 0 and removes its block.
  head -c 100 "$tmp/$input" >&3
  exec 3>&-
  wait $send || fail "$format: vantel-send did not end cleanly"
  grep -q "input ended inside a frame" "$tmp/send.log" || fail "$format: no word of the short frame"
  [[ ! -e /dev/shm/ZEP_MEM_DATA_$block ]] || fail "$format: block left behind"
done

# Bad arguments are refused, not guessed.
for args in "--size 64 --format rgb24" "--size 64x48 --format yuv420p" "--size 0x48 --format gray"; do
  # shellcheck disable=SC2086
  if "$tools/vantel-send" --input - $args --port 46069 </dev/null 2>/dev/null; then
    fail "vantel-send accepted $args"
  fi
done
echo "vantel-send --input - works"
