#!/usr/bin/env bash
# A long session of the compose loop, by hand rather than in CI: `zeb play
# --watch --loop` on a small song, through SDL's disk driver at real time,
# while the song is saved every 2 seconds in turn as another version: new
# notes, one that does not compile, a section renamed, a machine added and
# then removed again, a save by rename (as editors write), the file deleted
# and then restored. It reports the player's resident memory at the start,
# after 10 minutes and at the end (and every minute in the log), fails if
# the player stops on its own, and at the end checks that the stream after
# the last save is the render of that version, sample for sample.
#
#   bash scripts/soak-play.sh [SECONDS] [ZEB]   # default: 3600 s, build/zeb
#
# SOAK_STEPS="0 1" takes only some of the saves, by their index in `steps`
# below (here: two versions of the notes in turn), to find which one a
# failure needs.
#
# Needs python3 for the comparison. The folder it works in (the stream
# grows by 10 MB a minute) is kept when it fails, removed otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
duration="${1:-3600}"
zeb="$(realpath "${2:-$root/build/zeb}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zeb-soak-XXXXXX")"
song="$work/song/main.song"
mkdir -p "$work/song"

# The versions. Each pass is 64 ticks, 5.6 s.
version() {
  local notes="$1" drop="${2:-drop}" extra="${3:-}"
  cat <<EOF
tempo 170
length 64
section $drop 32
synth lead
  set waveform0=saw volume0=60% cutoff=3kHz filterType=lowpass
  pattern tune 16
    columns note
    0   $notes
    12  off
  play 0 tune*2
  play $drop tune+2 tune-3
lead -> master
$extra
EOF
}
added_pad=$'synth pad\n  set waveform0=triangle volume0=40%\n  pattern hold 32\n    columns note\n    0  C-3\n  play 0 hold*2\npad -> master 80'
save() { printf '%s\n' "$1" >"$song"; }
save_by_rename() {
  printf '%s\n' "$1" >"$work/song/.main.song.swp"
  mv "$work/song/.main.song.swp" "$song"
}

save "$(version A-4)"
raw="$work/played.raw" log="$work/play.log"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$zeb" play --watch --loop "$work/song" >"$log" 2>&1 &
player=$!
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$player/status" 2>/dev/null || echo 0; }
alive() {
  if ! kill -0 "$player" 2>/dev/null; then
    wait "$player" && status=0 || status=$?
    echo "soak: FAILED: the player stopped on its own (exit status $status) after $SECONDS s; see $work" >&2
    tail -5 "$log" >&2
    exit 1
  fi
}

sleep 5
alive
start_rss=$(rss)
ten_minutes_rss=""
echo "soak: $duration s in $work; player $player, resident ${start_rss} kB at the start"
step=0
next_report=60
steps=(
  "save \"\$(version A-4)\""
  "save \"\$(version G-4)\""
  "save \"\$(version G-4)\"\$'\\nlead -> nowhere'"                        # does not compile
  "save \"\$(version E-4 chorus)\""                                         # a section renamed
  "save \"\$(version E-4 chorus \"\$added_pad\")\""                          # a machine added
  "save \"\$(version C-5 chorus)\""                                         # and removed
  "save_by_rename \"\$(version D-5)\""
  "rm -f \"\$song\""
  "save \"\$(version D-5)\""                                                # restored
)
# Starts the timer after the first seconds, so that the last saves fit.
SECONDS=5
while ((SECONDS < duration - 20)); do
  pick=(${SOAK_STEPS:-${!steps[@]}})
  eval "${steps[${pick[step % ${#pick[@]}]}]}"
  step=$((step + 1))
  sleep 2
  alive
  if [[ -z $ten_minutes_rss ]] && ((SECONDS >= 600)); then ten_minutes_rss=$(rss); fi
  if ((SECONDS >= next_report)); then
    echo "soak: $SECONDS s, $step saves, resident $(rss) kB"
    next_report=$((next_report + 60))
  fi
done

# The last version, then the ring and two passes to hear it whole.
last="$(version F-4 chorus "$added_pad")"
save "$last"
sleep 16
alive
end_rss=$(rss)
# SIGTERM: a background job of a script ignores SIGINT, and so does zeb then.
kill -TERM "$player"
wait "$player" && status=0 || status=$?
if ((status != 143)); then
  echo "soak: FAILED: the player ended with $status on SIGTERM, not 143" >&2
  exit 1
fi
cp "$song" "$work/last.song"
"$zeb" render -q "$work/last.song" -o "$work/last.wav"

# The last 4 seconds played are a stretch of the last version's render
# played on a loop.
python3 - "$raw" "$work/last.wav" <<'EOF'
import sys
played = open(sys.argv[1], "rb").read()
render = open(sys.argv[2], "rb").read()
data = render[render.index(b"data") + 8:]
tail = played[-4 * 44100 * 4:]
looped = data * 3
at = looped.find(tail[:8192])
if at < 0 or at % 4 != 0 or looped[at:at + len(tail)] != tail:
    sys.exit("soak: FAILED: the stream after the last save is not the last version's render")
print("soak: the last %.1f s played are the last version's render from frame %d, to the sample"
      % (len(tail) / 4 / 44100, at // 4 % (len(data) // 4)))
EOF
echo "soak: $step saves in $duration s; resident memory: ${start_rss} kB at the start," \
  "${ten_minutes_rss:-(not reached)} kB after 10 minutes, ${end_rss} kB at the end"
{ grep -c 'heard from' "$log" || true; } | sed 's/^/soak: versions taken over: /'
{ grep -c 'error' "$log" || true; } | sed 's/^/soak: lines of errors reported: /'
rm -rf "$work"
