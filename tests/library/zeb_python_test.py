"""python/zeb.py against an installed libzeb: the whole song is the WAV
`zeb render` wrote, a seek lands where it should, the events of a read are
the notes of its frames, and a failure is a ZebError with the compiler's
words. Run by Debian's python3 (numpy): zeb_python_test.py SONG WAV."""
import sys

import numpy as np

import zeb

song_path, wav_path = sys.argv[1], sys.argv[2]
wav = np.fromfile(wav_path, dtype="<i2", offset=44).reshape(-1, 2)

with zeb.Song.open(song_path) as song:
    assert zeb.library_version() == "0.2.0", zeb.library_version()
    frames = song.render()
    assert frames.dtype == np.int16 and frames.shape == wav.shape, (frames.shape, wav.shape)
    assert np.array_equal(frames, wav), "the render differs from zeb render's"
    song.seek_frame(0)
    floats = song.read(5000, np.float32)
    assert np.array_equal(floats * 32768, wav[:5000].astype(np.float32))

    names = dict(song.machines)
    sections = song.sections
    assert sections and all(isinstance(t, int) for t in sections.values()), sections
    first = next(iter(sections))
    song.seek(first)
    assert song.position == song.frame_of_tick(sections[first]), (song.position, sections[first])
    assert song.section == first
    block = song.read(20000)
    assert np.array_equal(block, wav[song.position - len(block):song.position])
    events = song.events()
    notes = [e for e in events if e.kind == "note"]
    assert notes, events
    for e in notes:
        assert e.machine_name in names, e
        assert e.frame == song.frame_of_tick(song.tick_at_frame(e.frame)), e  # a tick's first frame
    assert any(e.kind == "section" for e in events) and any(e.kind == "bar" for e in events), events

try:
    zeb.Song.from_text("tempo 120\nlength 16\nsynth s\ns -> mastr\n", "bad.song")
    raise AssertionError("a song with an error opened")
except zeb.ZebError as error:
    assert error.result == "bad song", error.result
    assert error.diagnostics[0].startswith("bad.song:4:"), error.diagnostics
print("python: ok")
