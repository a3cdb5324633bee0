# Compiles zeb to WebAssembly with Debian's emscripten; the programs are
# JavaScript loaders beside their .wasm, run by node (the emulator CMake
# is told of):
#   NODE_PATH=/usr/share/nodejs cmake -S . -B build-wasm --toolchain cmake/toolchains/wasm32-emscripten.cmake
# (Debian's emcc finds its JavaScript helpers through NODE_PATH, at build
# time as well.)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# WebAssembly's 128-bit SIMD: two doubles a register, which the vector
# kernels' lanes map onto. libc++ 13, which Debian's emscripten ships, has
# no std::bit_cast yet: the compiler's builtin stands in for it.
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -include ${CMAKE_CURRENT_LIST_DIR}/libcxx13_bit_cast.h")

# A node program: it reads module files straight from the host's file
# system, compiles its .wasm as it starts (so node's fetch, which cannot
# load a file path, is never asked), grows its memory as the engine
# allocates (up to the 256 MiB a module may take, and the engine's own), and
# exits with main's status.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sEXIT_RUNTIME=1")
