"""zeb for Python: songs of zeb's modular tracker synthesizer, rendered into
numpy arrays, through libzeb's C API (ctypes; nothing compiled).

    import zeb
    with zeb.Song.open("song.song") as song:
        frames = song.read(44100)            # int16, shape (44100, 2)
        song.seek("drop")
        block = song.read(4096, float)       # float32 in [-1, 1)
        for e in song.events():              # what started in that block
            print(e.kind, e.frame, e.machine_name, e.value)

The library is found as libzeb.so.0 where the dynamic linker looks, or at
the path in the ZEB_LIBRARY environment variable.
"""

import ctypes
import os
from collections import namedtuple

import numpy as np

__all__ = ["Song", "ZebError", "Event", "library_version"]

_lib = ctypes.CDLL(os.environ.get("ZEB_LIBRARY") or "libzeb.so.0")

_c = ctypes
_song_p = _c.c_void_p
for name, result, arguments in [
    ("zeb_version", _c.c_char_p, []),
    ("zeb_song_new", _song_p, []),
    ("zeb_song_free", None, [_song_p]),
    ("zeb_error", _c.c_char_p, [_song_p]),
    ("zeb_result_name", _c.c_char_p, [_c.c_int]),
    ("zeb_open_module", _c.c_int, [_song_p, _c.c_char_p, _c.c_size_t]),
    ("zeb_open_file", _c.c_int, [_song_p, _c.c_char_p]),
    ("zeb_open_song_text", _c.c_int, [_song_p, _c.c_char_p, _c.c_size_t, _c.c_char_p, _c.c_char_p]),
    ("zeb_open_embedded", _c.c_int, [_song_p]),
    ("zeb_offer_module", _c.c_int, [_song_p, _c.c_char_p, _c.c_size_t]),
    ("zeb_offer_song_text", _c.c_int, [_song_p, _c.c_char_p, _c.c_size_t, _c.c_char_p, _c.c_char_p]),
    ("zeb_diagnostic_count", _c.c_int32, [_song_p]),
    ("zeb_diagnostic_text", _c.c_char_p, [_song_p, _c.c_int32]),
    ("zeb_diagnostic_is_error", _c.c_int32, [_song_p, _c.c_int32]),
    ("zeb_read_s16", _c.c_int32, [_song_p, _c.c_void_p, _c.c_int32]),
    ("zeb_read_float", _c.c_int32, [_song_p, _c.c_void_p, _c.c_int32]),
    ("zeb_length_ticks", _c.c_int32, [_song_p]),
    ("zeb_length_frames", _c.c_int64, [_song_p]),
    ("zeb_bar_count", _c.c_int32, [_song_p]),
    ("zeb_frame_of_tick", _c.c_int64, [_song_p, _c.c_int64]),
    ("zeb_tick_at_frame", _c.c_int32, [_song_p, _c.c_int64]),
    ("zeb_machine_count", _c.c_int32, [_song_p]),
    ("zeb_machine_name", _c.c_char_p, [_song_p, _c.c_int32]),
    ("zeb_machine_kind", _c.c_char_p, [_song_p, _c.c_int32]),
    ("zeb_section_count", _c.c_int32, [_song_p]),
    ("zeb_section_name", _c.c_char_p, [_song_p, _c.c_int32]),
    ("zeb_section_tick", _c.c_int64, [_song_p, _c.c_int32]),
    ("zeb_position_frame", _c.c_int64, [_song_p]),
    ("zeb_position_tick", _c.c_int32, [_song_p]),
    ("zeb_position_section", _c.c_char_p, [_song_p]),
    ("zeb_position_pass", _c.c_int32, [_song_p]),
    ("zeb_position_bar_beat", None, [_song_p, _c.c_void_p, _c.c_void_p, _c.c_void_p]),
    ("zeb_seek", _c.c_int, [_song_p, _c.c_char_p]),
    ("zeb_seek_frame", _c.c_int, [_song_p, _c.c_int64]),
    ("zeb_set_loop", _c.c_int, [_song_p, _c.c_char_p, _c.c_char_p, _c.c_int32]),
    ("zeb_clear_loop", None, [_song_p]),
    ("zeb_set_mix", _c.c_int, [_song_p, _c.c_char_p, _c.c_char_p]),
    ("zeb_work", _c.c_int32, [_song_p, _c.c_int32]),
    ("zeb_event_count", _c.c_int32, [_song_p]),
    ("zeb_event", _c.c_int, [_song_p, _c.c_int32] + [_c.c_void_p] * 5),
    ("zeb_find_events", _c.c_int32, [_song_p, _c.c_int64, _c.c_int64]),
    ("zeb_play_start", _c.c_int, [_song_p, _c.c_int32]),
    ("zeb_play_time_ms", _c.c_int32, [_song_p]),
    ("zeb_play_finished", _c.c_int32, [_song_p]),
    ("zeb_play_stop", None, [_song_p]),
]:
    function = getattr(_lib, name)
    function.restype = result
    function.argtypes = arguments


def library_version():
    """The library's version, as text ("0.2.0")."""
    return _lib.zeb_version().decode()


class ZebError(Exception):
    """A call that failed: `result` is the library's word for it, the message its sentence."""

    def __init__(self, result, message, diagnostics=()):
        super().__init__(message)
        self.result = result
        self.diagnostics = list(diagnostics)


Event = namedtuple("Event", "kind frame offset machine machine_name value")
_EVENT_KINDS = {1: "note", 2: "section", 3: "bar"}


def _text(value):
    return value.encode() if isinstance(value, str) else value


class Song:
    """One song and its play position. Not for use by two threads at once."""

    def __init__(self):
        self._song = _lib.zeb_song_new()
        if not self._song:
            raise MemoryError("zeb: no memory for a song")

    @classmethod
    def open(cls, path=None):
        """A module file, a song file or folder; None for the song built into zeb."""
        song = cls()
        song._check(_lib.zeb_open_embedded(song._song) if path is None
                    else _lib.zeb_open_file(song._song, os.fsencode(path)))
        return song

    @classmethod
    def from_text(cls, text, name="song.song", folder="."):
        """Compiles song text; waves named by file are read from `folder`."""
        song = cls()
        data = _text(text)
        song._check(_lib.zeb_open_song_text(song._song, data, len(data), _text(name), os.fsencode(folder)))
        return song

    @classmethod
    def from_module(cls, data):
        song = cls()
        song._check(_lib.zeb_open_module(song._song, bytes(data), len(data)))
        return song

    def close(self):
        if self._song:
            _lib.zeb_play_stop(self._song)
            _lib.zeb_song_free(self._song)
            self._song = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def _check(self, result):
        if result != 0:
            diagnostics = [_lib.zeb_diagnostic_text(self._song, i).decode()
                           for i in range(_lib.zeb_diagnostic_count(self._song))
                           if _lib.zeb_diagnostic_is_error(self._song, i)]
            raise ZebError(_lib.zeb_result_name(result).decode(), _lib.zeb_error(self._song).decode(), diagnostics)

    @property
    def warnings(self):
        """The compiled song's warnings, as `zeb build` prints them."""
        return [_lib.zeb_diagnostic_text(self._song, i).decode()
                for i in range(_lib.zeb_diagnostic_count(self._song))
                if not _lib.zeb_diagnostic_is_error(self._song, i)]

    def read(self, frames, dtype=np.int16):
        """Up to `frames` frames on from the position, shape (n, 2): int16 as
        `zeb render` writes them, or float32 (the same over 32768). Fewer only
        at the end."""
        dtype = np.dtype(dtype)
        if dtype == np.int16:
            out, read = np.empty((frames, 2), np.int16), _lib.zeb_read_s16
        elif dtype.kind == "f":
            out, read = np.empty((frames, 2), np.float32), _lib.zeb_read_float
        else:
            raise TypeError("read gives int16 or float32 frames")
        given = read(self._song, out.ctypes.data, frames)
        if given < 0:
            raise ZebError("no song loaded", "no song is loaded")
        return out[:given]

    def render(self, dtype=np.int16):
        """The whole song from its start."""
        self.seek_frame(0)
        return self.read(self.length_frames, dtype)

    def events(self, start=None, end=None):
        """What the frames of the last read started: notes, sections, bars;
        or, given frames [start, end) of the song, what starts there."""
        if start is not None:
            _lib.zeb_find_events(self._song, start, self.length_frames if end is None else end)
        values = [ctypes.c_int32(), ctypes.c_int64(), ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()]
        events = []
        for i in range(_lib.zeb_event_count(self._song)):
            _lib.zeb_event(self._song, i, *[ctypes.byref(v) for v in values])
            kind, frame, offset, machine, value = (v.value for v in values)
            events.append(Event(_EVENT_KINDS.get(kind, kind), frame, offset, machine,
                                self.machine_name(machine) if kind == 1 else "", value))
        return events

    def play(self, ring_ms=0):
        """Plays from the position through the sound card (SDL), until stop(),
        from a ring of `ring_ms` (0: two seconds)."""
        self._check(_lib.zeb_play_start(self._song, ring_ms))

    def stop(self):
        _lib.zeb_play_stop(self._song)

    @property
    def clock_ms(self):
        """Milliseconds heard since play() (0 during the ring's first two seconds)."""
        return _lib.zeb_play_time_ms(self._song)

    @property
    def finished(self):
        """Whether the device has played the song to its end."""
        return bool(_lib.zeb_play_finished(self._song))

    def seek(self, position):
        """A bar "17", a beat "17.3", a tick "1152t", a time "1:30.250" or a section "drop+64"."""
        self._check(_lib.zeb_seek(self._song, _text(position)))

    def seek_frame(self, frame):
        self._check(_lib.zeb_seek_frame(self._song, frame))

    def loop(self, start=None, end=None, passes=0):
        """Loops [start, end) `passes` times (0: for ever); None for the song's ends."""
        self._check(_lib.zeb_set_loop(self._song, _text(start or ""), _text(end or ""), passes))

    def clear_loop(self):
        _lib.zeb_clear_loop(self._song)

    def mix(self, mute=(), solo=()):
        """Mutes and solos machines by name or number."""
        self._check(_lib.zeb_set_mix(self._song, _text(",".join(map(str, mute))), _text(",".join(map(str, solo)))))

    def offer(self, text_or_module, name="song.song", folder="."):
        """A new version while playing: song text (str) or module bytes."""
        if isinstance(text_or_module, str):
            data = text_or_module.encode()
            self._check(_lib.zeb_offer_song_text(self._song, data, len(data), _text(name), os.fsencode(folder)))
        else:
            data = bytes(text_or_module)
            self._check(_lib.zeb_offer_module(self._song, data, len(data)))

    def work(self, ticks):
        """Runs up to `ticks` ticks of a pending seek or new version; True while work is left."""
        return bool(_lib.zeb_work(self._song, ticks))

    @property
    def length_frames(self):
        return _lib.zeb_length_frames(self._song)

    @property
    def length_ticks(self):
        return _lib.zeb_length_ticks(self._song)

    @property
    def bars(self):
        return _lib.zeb_bar_count(self._song)

    def frame_of_tick(self, tick):
        return _lib.zeb_frame_of_tick(self._song, tick)

    def tick_at_frame(self, frame):
        return _lib.zeb_tick_at_frame(self._song, frame)

    @property
    def machines(self):
        """(name, kind) of every machine by number, the master first."""
        return [(self.machine_name(m), _lib.zeb_machine_kind(self._song, m).decode())
                for m in range(_lib.zeb_machine_count(self._song))]

    def machine_name(self, machine):
        return _lib.zeb_machine_name(self._song, machine).decode()

    @property
    def sections(self):
        """{name: tick}, in the order of their ticks."""
        return {_lib.zeb_section_name(self._song, i).decode(): _lib.zeb_section_tick(self._song, i)
                for i in range(_lib.zeb_section_count(self._song))}

    @property
    def position(self):
        """The next frame a read gives."""
        return _lib.zeb_position_frame(self._song)

    @property
    def bar_beat(self):
        """(bar, beat, tick in the beat) of the position, bars and beats from 1."""
        bar, beat, tick = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        _lib.zeb_position_bar_beat(self._song, ctypes.byref(bar), ctypes.byref(beat), ctypes.byref(tick))
        return bar.value, beat.value, tick.value

    @property
    def section(self):
        return _lib.zeb_position_section(self._song).decode()

    @property
    def pass_number(self):
        return _lib.zeb_position_pass(self._song)
