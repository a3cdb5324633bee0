# The page files for the native zeb (web/web_bundle.h). The .wasm comes
# from, in this order:
#   ZEB_WEB_WASM_DIR  a folder holding zeb_web.js and zeb_web.wasm already
#                     built (scripts/test.sh points it at build-wasm/web);
#   emscripten        when emcc is found and ZEB_WEB is on, a WebAssembly
#                     build of its own in web-wasm/ inside this build;
#   nothing           and `zeb page` says it cannot make pages.
option(ZEB_WEB "Build the WebAssembly engine for zeb page when emscripten is installed" ON)
set(ZEB_WEB_WASM_DIR "" CACHE PATH "A folder with zeb_web.js and zeb_web.wasm to embed, built before")
set(web_sources page.html page.css page.js player.js player_worklet.js zeb.js studio.js)
list(TRANSFORM web_sources PREPEND ${ZEB_ROOT}/web/)
# The embedded song's text: its page gets the sections, its studio the song.
list(APPEND web_sources ${ZEB_ROOT}/songs/embedded/main.song)
set(web_wasm_dir "")
set(web_wasm_target "")
find_program(ZEB_EMCC emcc)
if(ZEB_WEB_WASM_DIR)
  set(web_wasm_dir ${ZEB_WEB_WASM_DIR})
elseif(ZEB_WEB AND ZEB_EMCC)
  set(web_build ${CMAKE_BINARY_DIR}/web-wasm)
  set(web_wasm_dir ${web_build}/web)
  # Debian's emcc finds its JavaScript helpers only through NODE_PATH.
  add_custom_target(zeb_web_wasm
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
            ${CMAKE_COMMAND} -S ${ZEB_ROOT} -B ${web_build}
            --toolchain ${ZEB_ROOT}/cmake/toolchains/wasm32-emscripten.cmake
            -DCMAKE_BUILD_TYPE=Release -DZEB_DIFFERENTIAL_ONLY=ON -DZEB_BUILD_O0=OFF
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
            ${CMAKE_COMMAND} --build ${web_build} --target zeb_web
    BYPRODUCTS ${web_wasm_dir}/zeb_web.js ${web_wasm_dir}/zeb_web.wasm
    COMMENT "Building zeb for web pages with emscripten" VERBATIM)
  set(web_wasm_target zeb_web_wasm)
endif()

# Written at every build, and changed only when a file is: a .wasm that
# appears after the build was configured (scripts/test.sh builds it beside
# the native build) is embedded by the next build of zeb.
set(web_bundle_source ${CMAKE_BINARY_DIR}/web_bundle.cpp)
set(web_files ${web_sources})
if(web_wasm_dir)
  list(APPEND web_files ${web_wasm_dir}/zeb_web.js ${web_wasm_dir}/zeb_web.wasm)
endif()
list(JOIN web_files "|" web_file_list)
add_custom_target(zeb_web_bundle_source
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${web_bundle_source} "-DFILES=${web_file_list}"
          -P ${ZEB_ROOT}/web/EmbedFiles.cmake
  BYPRODUCTS ${web_bundle_source}
  COMMENT "Embedding the web page files" VERBATIM)
if(web_wasm_target)
  add_dependencies(zeb_web_bundle_source ${web_wasm_target})
endif()
# zeb's JavaScript package (web/PackJs.cmake) in zeb-js/: `cmake --build
# build --target zeb_js`, then `npm pack` there.
if(web_wasm_dir)
  add_custom_target(zeb_js
    COMMAND ${CMAKE_COMMAND} -DWASM_DIR=${web_wasm_dir} -DOUTPUT=${CMAKE_BINARY_DIR}/zeb-js
            -DVERSION=${PROJECT_VERSION} -P ${ZEB_ROOT}/web/PackJs.cmake
    COMMENT "Making zeb's JavaScript package in zeb-js/" VERBATIM)
  if(web_wasm_target)
    add_dependencies(zeb_js ${web_wasm_target})
  endif()
endif()
add_library(zeb_web_bundle STATIC ${web_bundle_source})
add_dependencies(zeb_web_bundle zeb_web_bundle_source)
target_include_directories(zeb_web_bundle PUBLIC ${ZEB_ROOT})

