# The kernels built once per vector width (ZEB_LANES_SOURCES: the exact
# sine and cosine, the synth voices' oscillator kernels), picked at run time
# (dsp/vector_width.h):
#   zeb_lanes_objects(PREFIX ROOT [COMPILE OPTIONS...])
# sets PREFIX_OBJECTS in the caller to the objects to add to a library.
#
# The kernels are GCC/clang vector extensions and build for any target as
# they are; on x86-64 each width gets the instruction set that holds its
# vectors in one register, and runs only where the CPU has it. Elsewhere
# (aarch64, WebAssembly) only 2 lanes are built, one register of the
# target's (dsp/vector_width.h).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__x86_64__)
#error not x86-64
#endif
int main() { return 0; }" ZEB_TARGET_X86_64)

if(ZEB_TARGET_X86_64)
  set(ZEB_LANE_WIDTHS 2 4 8)
  set(ZEB_LANE_FLAGS_2 "")
  set(ZEB_LANE_FLAGS_4 -mavx2)
  set(ZEB_LANE_FLAGS_8 -mavx512f)
else()
  set(ZEB_LANE_WIDTHS 2)
endif()

function(zeb_lanes_objects prefix root)
  zeb_rooted(sources ${ZEB_LANES_SOURCES})
  set(objects)
  foreach(lanes ${ZEB_LANE_WIDTHS})
    set(target ${prefix}_lanes${lanes})
    add_library(${target} OBJECT ${sources})
    target_compile_definitions(${target} PRIVATE ZEB_LANES=${lanes})
    target_compile_options(${target} PRIVATE ${ZEB_LANE_FLAGS_${lanes}} ${ARGN})
    target_include_directories(${target} PRIVATE ${root})
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  set(${prefix}_OBJECTS ${objects} PARENT_SCOPE)
endfunction()
