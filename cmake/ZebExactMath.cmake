# The exact sine and cosine kernels (dsp/exact_math_lanes.cpp), compiled once
# per vector width with that width's instruction set:
#   zeb_exact_math_objects(PREFIX ROOT [COMPILE OPTIONS...])
# sets PREFIX_OBJECTS in the caller to the objects to add to a library.
set(ZEB_LANE_FLAGS_2 "")
set(ZEB_LANE_FLAGS_4 -mavx)
set(ZEB_LANE_FLAGS_8 -mavx512f)

function(zeb_exact_math_objects prefix root)
  set(objects)
  foreach(lanes 2 4 8)
    set(target ${prefix}_lanes${lanes})
    add_library(${target} OBJECT ${root}/${ZEB_EXACT_MATH_LANES_SOURCE})
    target_compile_definitions(${target} PRIVATE ZEB_LANES=${lanes})
    target_compile_options(${target} PRIVATE ${ZEB_LANE_FLAGS_${lanes}} ${ARGN})
    target_include_directories(${target} PRIVATE ${root})
    target_link_libraries(${target} PRIVATE PkgConfig::SLEEF)
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  set(${prefix}_OBJECTS ${objects} PARENT_SCOPE)
endfunction()
