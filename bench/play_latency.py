#!/usr/bin/env python3
"""How soon zeb play is heard: the first sample, an edit while looping the
first drop, edits at random places of the song, a seek by bar.

    python3 bench/play_latency.py [--zeb build/zeb] [--runs 7]

Every figure comes from what SDL's disk driver writes, which takes one
device buffer at a time and sleeps for its length: the device's real pace.
A frame is heard when the file grows past it; the polling thread notes the
file's size every millisecond. An edit or a seek is heard at the first frame
of the stream that differs from the render of what played before it, and
from there the stream must be the render of what was asked for, to the
bit. Prints each run and the medians; needs the Release build of zeb."""

import argparse
import os
import pty
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SONG = os.path.join(ROOT, "songs", "embedded", "main.song")
FRAME = 4  # 16-bit stereo
TICK_FRAMES = 3891  # the embedded song: 170 beats per minute, 4 ticks per beat
DROP1, BREAKDOWN = 1152, 1664
# The edit: the sub bass at a fifth of its level from a tick on, heard at
# once wherever the sub plays (drops and the predrop).
SUB_SETTINGS = "  set envelopeDepth=0Hz lfoRate=0Hz lfoDepth=0Hz glide=0ms spread=99%\n"


class Player:
    """zeb play on SDL's disk driver, its stream's growth noted over time."""

    def __init__(self, zeb, folder, args, terminal=False):
        self.stream = os.path.join(folder, "stream.raw")
        if os.path.exists(self.stream):
            os.remove(self.stream)
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.stream)
        self.growth = []  # (seconds since start, bytes)
        self.started = time.monotonic()
        stdin = None
        if terminal:  # keys are read from a terminal only
            self.keys, tty = pty.openpty()
            stdin = tty
        self.log = open(os.path.join(folder, "play.log"), "w+")
        self.process = subprocess.Popen([zeb, "play", *args], env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                                        stderr=self.log)
        if terminal:
            os.close(tty)
        self.watching = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        last = -1
        while self.watching:
            try:
                size = os.path.getsize(self.stream)
            except OSError:
                size = 0
            if size != last:
                self.growth.append((time.monotonic() - self.started, size))
                last = size
            time.sleep(0.001)

    def now(self):
        return time.monotonic() - self.started

    def heard_frames(self):
        return self.growth[-1][1] // FRAME if self.growth else 0

    def wait_heard(self, seconds):
        """Waits until `seconds` of sound have been heard (SDL writes
        silence while the device waits for the song)."""
        sound = None
        while sound is None or self.heard_frames() - sound < seconds * 44100:
            if self.process.poll() is not None:
                raise RuntimeError("zeb play stopped")
            if sound is None and os.path.exists(self.stream):
                with open(self.stream, "rb") as f:
                    data = f.read()
                if data.strip(b"\0"):
                    sound = (len(data) - len(data.lstrip(b"\0"))) // FRAME
            time.sleep(0.01)

    def time_heard(self, frame):
        """When the frame was written: the first noted size past it."""
        for t, size in self.growth:
            if size >= (frame + 1) * FRAME:
                return t
        return None

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=10)
        self.watching = False
        self.thread.join()
        self.log.seek(0)
        self.said = self.log.read()
        self.log.close()
        with open(self.stream, "rb") as f:
            return f.read()


def render(zeb, song, folder, frm, to):
    wav = os.path.join(folder, "ref.wav")
    subprocess.run([zeb, "render", "-q", "-f", song, "--from", frm, "--to", to, "-o", wav], check=True)
    with open(wav, "rb") as f:
        data = f.read()
    return data[data.index(b"data") + 8:]


def song_start(stream, reference):
    """The frame of the stream where the song begins: SDL writes silence
    while the device is paused, before the first tick is queued."""
    heard = len(stream) - len(stream.lstrip(b"\0"))
    silent = len(reference) - len(reference.lstrip(b"\0"))
    return (heard - silent) // FRAME


def first_difference(a, b, start=0):
    n = min(len(a), len(b))
    i = start
    while i < n and a[i:i + 65536] == b[i:i + 65536]:
        i += 65536
    while i < n and a[i] == b[i]:
        i += 1
    return i // FRAME if i < n else None


def with_edit(text, tick):
    return text.replace(SUB_SETTINGS, SUB_SETTINGS + "  at %d volume0=20%% volume1=12%%\n" % tick, 1)


def edit_run(zeb, folder, base, frm, to, loop, choose_tick, wait, listen):
    """Plays from `frm`, saves an edit at choose_tick(heard tick) after
    `wait` s, and returns the edit's latency in ms (None if never heard)."""
    start_tick = int(frm[:-1])
    end = "%dt" % (start_tick + int((wait + listen + 2) * 44100 / TICK_FRAMES))  # more than the run hears
    before = render(zeb, os.path.join(folder, "base.song"), folder, frm, end)
    song = os.path.join(folder, "song.song")
    with open(song, "w") as f:
        f.write(base)
    args = [song, "--watch", "--from", frm] + (["--to", to, "--loop"] if loop else [])
    player = Player(zeb, folder, args)
    player.wait_heard(wait)
    with open(player.stream, "rb") as f:
        so_far = f.read()
    heard_tick = start_tick + (len(so_far) // FRAME - song_start(so_far, before)) // TICK_FRAMES
    tick = choose_tick(heard_tick)
    edited = os.path.join(folder, "edited.song")
    with open(edited, "w") as f:
        f.write(with_edit(base, tick))
    os.replace(edited, song)  # as editors save
    saved = player.now()
    saved_frame = player.heard_frames()
    time.sleep(listen)
    stream = player.stop()
    after = render(zeb, song, folder, frm, end)
    start = song_start(stream, before)
    stream = stream[start * FRAME:]
    saved_frame -= start
    if "ran dry" in player.said:
        return None, "the device ran dry (the machine was busy): the stream has a gap"
    changed = first_difference(stream, before)
    if changed is None or changed < saved_frame:
        return None, ("the stream changed before the save" if changed is not None else "never heard") + (
            " (zeb play said: %s)" % player.said.strip().replace("\n", " | ")[-300:])
    # From the change on the stream is the edited version's render.
    if stream[changed * FRAME:] != after[changed * FRAME:len(stream)]:
        return None, "the stream after the edit is not the edited render"
    return (player.time_heard(start + changed) - saved) * 1000, "edit at tick %d, heard at tick %d" % (
        tick, start_tick + changed // TICK_FRAMES)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zeb", default=os.path.join(ROOT, "build", "zeb"))
    parser.add_argument("--runs", type=int, default=7)
    o = parser.parse_args()
    random.seed(17)
    folder = tempfile.mkdtemp(prefix="zeb-latency-")
    try:
        with open(SONG) as f:
            base = f.read()
        assert SUB_SETTINGS in base
        with open(os.path.join(folder, "base.song"), "w") as f:
            f.write(base)
        results = {}

        first = []
        for _ in range(o.runs):
            player = Player(o.zeb, folder, [os.path.join(folder, "base.song")])
            player.wait_heard(0.5)
            stream = player.stop()
            reference = render(o.zeb, os.path.join(folder, "base.song"), folder, "0t", "16t")
            start = song_start(stream, reference)
            sounding = stream[start * FRAME:]
            assert sounding[:len(reference)] == reference[:len(sounding)], "the stream does not begin with the song"
            first.append(player.time_heard(start) * 1000)
        results["first sample after start"] = first

        loop = []
        for _ in range(o.runs):
            ms, what = edit_run(o.zeb, folder, base, "%dt" % DROP1, "%dt" % BREAKDOWN, True,
                                lambda heard: heard - random.randint(2, 8), 2 + random.random(), 3)
            print("  loop edit: %s ms, %s" % ("%.0f" % ms if ms is not None else "-", what))
            if ms is not None:
                loop.append(ms)
        results["edit in the looped first drop"] = loop

        anywhere = []
        for _ in range(o.runs):
            # Where the sub plays, so that its level is heard at once.
            start = random.choice([1024, 1152, 1400, 2048, 2300])
            ms, what = edit_run(o.zeb, folder, base, "%dt" % start, "", False,
                                lambda heard: random.randint(0, heard), 2 + random.random(), 8)
            print("  random edit from tick %d: %s ms, %s" % (start, "%.0f" % ms if ms is not None else "-", what))
            if ms is not None:
                anywhere.append(ms)
        results["edit at a random earlier place"] = anywhere

        seeks = []
        for _ in range(o.runs):
            player = Player(o.zeb, folder, [os.path.join(folder, "base.song"), "--from", "%dt" % DROP1],
                            terminal=True)
            player.wait_heard(1 + random.random())
            heard = player.heard_frames()
            pressed = player.now()
            os.write(player.keys, b"\x1b[C")  # right: the next bar
            time.sleep(1)
            stream = player.stop()
            os.close(player.keys)
            before = render(o.zeb, os.path.join(folder, "base.song"), folder, "%dt" % DROP1, "%dt" % (DROP1 + 192))
            if "ran dry" in player.said:
                print("  seek: the device ran dry (the machine was busy): the stream has a gap")
                continue
            start = song_start(stream, before)
            stream = stream[start * FRAME:]
            heard -= start
            jumped = first_difference(stream, before)
            if jumped is None or jumped < heard:
                print("  seek: the stream changed before the key")
                continue
            # The bar after the one heard at the key, or the one after that
            # when a bar began before the player read the key; bars of 16
            # ticks from the drop.
            bar = (heard // TICK_FRAMES) // 16 + 1
            rest = stream[jumped * FRAME:]
            landed = None
            for b in (bar, bar + 1):
                target = before[b * 16 * TICK_FRAMES * FRAME:]
                if rest[:len(target)] == target[:len(rest)]:
                    landed = b
            ms = (player.time_heard(start + jumped) - pressed) * 1000
            print("  seek: %.0f ms, key in bar %d of the drop, %s" %
                  (ms, bar, "landed on bar %d" % (landed + 1) if landed is not None else "NOT on the next bar"))
            if landed is not None:
                seeks.append(ms)
        results["seek to the next bar"] = seeks

        print("\nmedian (worst) of the runs measured, ms (runs with a gap are left out):")
        for name, values in results.items():
            if values:
                print("  %-32s %6.0f  (%.0f)  %d of %d runs" %
                      (name, statistics.median(values), max(values), len(values), o.runs))
            else:
                print("  %-32s none measured" % name)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
