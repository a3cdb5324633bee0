# Every source file of zeb's libraries, listed by hand: a new file is added
# here on purpose. Paths are relative to the repository root (ZEB_ROOT).

# The engine: start-up, loader, tick loop, mixer, validation, the machine
# kinds and the DSP units: a module in, samples out. Nothing here touches a
# sound device.
set(ZEB_ENGINE_SOURCES
  dsp/accurate_sine.cpp
  dsp/exact_math.cpp
  dsp/exact_math_tables.cpp
  dsp/exact_pow.cpp
  dsp/tables.cpp
  dsp/vector_width.cpp
  dsp/wide_fixed.cpp
  engine/engine.cpp
  engine/engine_snapshot.cpp
  engine/limits.cpp
  engine/machine_factory.cpp
  engine/master_kind.cpp
  engine/mixer.cpp
  engine/module_format.cpp
  engine/module_levels.cpp
  engine/module_warnings.cpp
  engine/module_writer.cpp
  engine/render_threads.cpp
  engine/tempo_map.cpp
  engine/tick_loop.cpp
  engine/validate.cpp
  machines/registry.cpp
  machines/drums/drum_machine.cpp
  machines/effects/delay.cpp
  machines/effects/distortion.cpp
  machines/effects/equalizer.cpp
  machines/effects/filter.cpp
  machines/effects/flanger.cpp
  machines/effects/reverb.cpp
  machines/sampler/gsm_codec.cpp
  machines/sampler/gsm_decoder.cpp
  machines/sampler/gsm_encoder.cpp
  machines/sampler/gsm_frame.cpp
  machines/sampler/gsm_reconstruction.cpp
  machines/sampler/sampler_machine.cpp
  machines/sampler/wave_block.cpp
  machines/synth/synth_machine.cpp
  machines/synth/synth_voice.cpp
  machines/synth/voice_kernels.cpp)

# Compiled once per vector width (cmake/ZebLanes.cmake).
set(ZEB_LANES_SOURCES
  dsp/exact_math_lanes.cpp
  machines/synth/voice_kernels_lanes.cpp)

# Real-time playback through SDL2, on top of the engine.
set(ZEB_PLAYBACK_SOURCES
  playback/audio_output.cpp
  playback/frame_queue.cpp
  playback/live_player.cpp
  playback/sdl_audio_output.cpp
  playback/sdl_library.cpp
  playback/session_source.cpp
  playback/stream_player.cpp)

# A song being played, for any host: the engine, its snapshots, the
# position, loops, new versions and sync events; nothing of a device.
set(ZEB_SESSION_SOURCES
  session/playing_session.cpp
  session/positions.cpp
  session/snapshot_store.cpp
  session/sync_events.cpp)

# Reading inputs within a cap and writing outputs safely: every program.
set(ZEB_FILES_SOURCES
  files/input_file.cpp
  files/file_kind.cpp
  files/made_outputs.cpp
  files/output_file.cpp
  files/printable_text.cpp
  files/process.cpp)

# WAV output and zeb-render's progress bar.
set(ZEB_RENDERER_SOURCES
  renderer/progress_bar.cpp
  renderer/wav_file.cpp)

# The song language: compiler, decompiler, wave sources, MIDI import and export.
set(ZEB_SONG_LANGUAGE_SOURCES
  songs/language/audition.cpp
  songs/language/columns.cpp
  songs/language/builder.cpp
  songs/language/compiler.cpp
  songs/language/decompiler.cpp
  songs/language/lexer.cpp
  songs/language/machine_names.cpp
  songs/language/midi_export.cpp
  songs/language/midi_file.cpp
  songs/language/midi_import.cpp
  songs/language/midi_instruments.cpp
  songs/language/parser.cpp
  songs/language/recipe_search.cpp
  songs/language/song_tools.cpp
  songs/language/suggest.cpp
  songs/language/wave_builder.cpp
  songs/language/wave_sources.cpp)

# The zeb command.
set(ZEB_CLI_SOURCES
  cli/build.cpp
  cli/columns.cpp
  cli/commands.cpp
  cli/decompile.cpp
  cli/export.cpp
  cli/image.cpp
  cli/import.cpp
  cli/folder_watch.cpp
  cli/info.cpp
  cli/levels.cpp
  cli/input.cpp
  cli/main.cpp
  cli/page.cpp
  cli/picture.cpp
  cli/picture_columns.cpp
  cli/progress.cpp
  cli/play.cpp
  cli/play_session.cpp
  cli/render.cpp
  cli/terminal_keys.cpp
  cli/validate.cpp)

# Prefixes every path of a list with ZEB_ROOT.
function(zeb_rooted out)
  set(paths)
  foreach(path ${ARGN})
    list(APPEND paths ${ZEB_ROOT}/${path})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()
