#!/usr/bin/env bash
# Runs the GStreamer recipes of the README exactly as written there, with
# only the block numbers, ports, file names, picture size and (where the
# picture is checked) the display sink swapped for the test's, and
# num-buffers to end a recipe that would run until Ctrl+C. Lines with
# autovideosink also run with it, under Xvfb: a video sink must be installed
# (scripts/deps --test). Every gst-launch-1.0 line of the
# README must be run here. vantel-send stands in for Tamber.
# usage: recipes.sh <tools dir> <README>
set -euo pipefail
tools="$1"; readme="$2"
source "$(dirname "$0")/harness.sh"

# Blocks 46050.., UDP ports 46160..: this suite's own.
recipe() {  # the README's gst-launch-1.0 line that contains $1
  local line
  line="$(grep -E "^gst-launch-1.0 .*$1" "$readme" | head -n1)"
  [[ -n "$line" ]] || fail "README has no recipe with $1"
  printf '%s\n' "$line" >>"$tmp/ran"
  printf '%s' "$line"
}
run_bg() {  # name, command line: started in the background, logged
  bash -c "exec $2" >"$tmp/$1.log" 2>&1 &
  pids+=($!)
}
wait_for() {  # seconds, condition (a shell command): polls, never times anything
  local deadline=$((SECONDS + $1)); shift
  until eval "$@"; do
    (( SECONDS < deadline )) || return 1
    sleep 0.2
  done
}
ended() { ! kill -0 "$1" 2>/dev/null; }
probe() {  # file, extra fields, ffprobe options: "width,height[,extra]"
  ffprobe -v error -select_streams v:0 "${@:3}" -show_entries "stream=width,height$2" -of csv=p=0 "$1"
}

# 1. Tamber's output into an MP4 file.
r="$(recipe mp4mux)"
r="${r/port=0/port=46050}"; r="${r/tamber.mp4/$tmp/tamber.mp4}"
run_bg send1 "'$tools/vantel-send' --port 46050 --width 64 --height 48 --depth 1 --fps 30"
run_bg file "$r"
rec=${pids[-1]}
wait_for 60 '[[ $(stat -c %s "$tmp/tamber.mp4" 2>/dev/null || echo 0) -gt 4000 ]]' ||
  fail "no video written to the file"
kill -INT "$rec"
wait "$rec" || fail "file recipe did not end cleanly on Ctrl+C"
info="$(probe "$tmp/tamber.mp4" ",r_frame_rate,nb_read_frames" -count_frames)"
[[ "$info" =~ ^64,48,30/1,([0-9]+)$ ]] && (( BASH_REMATCH[1] > 0 )) || fail "tamber.mp4: $info"

# 2. Over RTP on loopback: the receiver first, then the sender.
recv="$(recipe udpsrc)"
recv="${recv//5004/46160}"; recv="${recv/(string)1280/(string)64}"; recv="${recv/(string)720/(string)48}"
recv="${recv/autovideosink/pngenc snapshot=true ! filesink location=$tmp/rtp.png}"
run_bg rtprecv "$recv"
rtprecv=${pids[-1]}
send="$(recipe rtpvrawpay)"
send="${send/port=0/port=46051}"; send="${send//5004/46160}"
run_bg send2 "'$tools/vantel-send' --port 46051 --width 64 --height 48 --depth 1 --fps 30"
run_bg rtpsend "$send"
wait_for 60 "ended $rtprecv" || fail "nothing came through RTP"
wait "$rtprecv" || fail "RTP receiver failed"
info="$(probe "$tmp/rtp.png" "")"
[[ "$info" == "64,48" ]] || fail "rtp.png: $info"

# 3. A file into a Vantel receiver: SMPTE bars, so the colours can be checked.
# (VP8 in WebM: Debian's GStreamer decodes it without extra packages.)
gst-launch-1.0 -q videotestsrc num-buffers=300 pattern=smpte ! \
  video/x-raw,width=70,height=40,framerate=30/1 ! vp8enc ! webmmux ! \
  filesink location="$tmp/clip.webm" >"$tmp/clip.log" 2>&1 || fail "cannot make the clip"
r="$(recipe 'filesrc .*vantelsink')"
r="${r/port=1/port=46052}"; r="${r/clip.mp4/$tmp/clip.webm}"
"$tools/vantel-recv" --port 46052 --frames 1 --output "$tmp/in.ppm" --timeout 60 >"$tmp/recv3.log" 2>&1 &
recv3=$!
pids+=($recv3)
run_bg filein "$r"
wait "$recv3" || fail "vantel-recv got no frame from the file recipe"
[[ "$(head -c 13 "$tmp/in.ppm" | tr '\n' ' ')" == "P6 70 40 255 " ]] || fail "in.ppm header"
# Bar 1 (x 0..9) is 75% white, bar 2 (x 10..19) yellow: red and green high,
# blue low, so red and blue cannot have changed places. (The clip is lossy.)
pixel() { od -An -tu1 -j $((13 + ($2 * 70 + $1) * 3)) -N3 "$tmp/in.ppm"; }
read -r r1 g1 b1 <<<"$(pixel 4 20)"; read -r r2 g2 b2 <<<"$(pixel 14 20)"
(( r1 > 150 && g1 > 150 && b1 > 150 )) || fail "white bar is $r1 $g1 $b1"
(( r2 > 150 && g2 > 150 && b2 < 60 )) || fail "yellow bar is $r2 $g2 $b2"

# The described v4l2loopback route needs a kernel module: its line must at
# least parse, with a fake sink in place of the device.
v="$(recipe v4l2sink)"
v="${v/v4l2sink device=\/dev\/video10/fakesink}"; v="${v/port=0/port=46053}"
run_bg v4l2 "$v"
wait_for 20 'grep -q "Setting pipeline to PLAYING" "$tmp/v4l2.log"' || fail "virtual camera line"
# Lines that show the picture in a window, as written, until num-buffers
# buffers have come: each must end cleanly, with a real video sink (without
# one autovideosink only warns and drops every frame). Each on an X server
# of its own, so that its window meets no other test's keys and clicks.
shown() {  # name, command line: runs it to its end
  timeout 60 xvfb-run -a -s "-screen 0 640x480x24" bash -c "exec $2" >"$tmp/$1.log" 2>&1 ||
    fail "did not run: $2"
  ! grep -q "usable video sink" "$tmp/$1.log" || fail "no video sink for: $2"
}
w="$(recipe 'vantelsrc .*autovideosink')"
w="${w/port=0/port=46054 num-buffers=20}"
run_bg send4 "'$tools/vantel-send' --port 46054 --width 64 --height 48 --depth 1 --fps 30"
shown window "$w"
send="$(recipe rtpvrawpay)"
send="${send/port=0/port=46055}"; send="${send//5004/46161}"
run_bg send5 "'$tools/vantel-send' --port 46055 --width 64 --height 48 --depth 1 --fps 30"
run_bg rtpsend2 "$send"
recv="$(recipe 'udpsrc .*autovideosink')"
recv="${recv/5004/46161 num-buffers=60}"; recv="${recv/(string)1280/(string)64}"; recv="${recv/(string)720/(string)48}"
shown rtpwindow "$recv"

# Every gst-launch-1.0 line of the README was run above.
while IFS= read -r line; do
  grep -qxF -- "$line" "$tmp/ran" || fail "README recipe not run by this test: $line"
done < <(grep -E '^gst-launch-1.0 ' "$readme")
echo "recipes ran"
