# The kernels built once per vector width (ZEB_LANES_SOURCES: the exact
# sine and cosine, the synth voices' oscillator kernels), each compiled with
# that width's instruction set and picked at run time (dsp/vector_width.h):
#   zeb_lanes_objects(PREFIX ROOT [COMPILE OPTIONS...])
# sets PREFIX_OBJECTS in the caller to the objects to add to a library.
set(ZEB_LANE_FLAGS_2 "")
set(ZEB_LANE_FLAGS_4 -mavx2)
set(ZEB_LANE_FLAGS_8 -mavx512f)

function(zeb_lanes_objects prefix root)
  zeb_rooted(sources ${ZEB_LANES_SOURCES})
  set(objects)
  foreach(lanes 2 4 8)
    set(target ${prefix}_lanes${lanes})
    add_library(${target} OBJECT ${sources})
    target_compile_definitions(${target} PRIVATE ZEB_LANES=${lanes})
    target_compile_options(${target} PRIVATE ${ZEB_LANE_FLAGS_${lanes}} ${ARGN})
    target_include_directories(${target} PRIVATE ${root})
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  set(${prefix}_OBJECTS ${objects} PARENT_SCOPE)
endfunction()
