# Makes zeb's JavaScript package in OUTPUT: zeb.mjs (an ES module holding
# emscripten's loader and web/zeb.js), zeb_web.wasm, package.json, README.md
# and the example page; `npm pack` in OUTPUT turns it into zeb-VERSION.tgz.
#   cmake -DWASM_DIR=build-wasm/web -DOUTPUT=zeb-js -DVERSION=0.2.0 -P web/PackJs.cmake
get_filename_component(web ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
foreach(variable WASM_DIR OUTPUT VERSION)
  if(NOT ${variable})
    message(FATAL_ERROR "PackJs.cmake needs -D${variable}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY ${OUTPUT}/example)
file(READ ${WASM_DIR}/zeb_web.js loader)
file(READ ${web}/zeb.js wrapper)
file(READ ${web}/package/zeb.mjs.in module)
# The loader runs as a page's script would, whatever the host: inside a
# function whose process, require and module are nothing, it takes the
# .wasm it is handed and reaches for no file of its own.
string(REPLACE "@LOADER@" "${loader}" module "${module}")
string(REPLACE "@WRAPPER@" "${wrapper}" module "${module}")
file(WRITE ${OUTPUT}/zeb.mjs "${module}")
file(COPY ${WASM_DIR}/zeb_web.wasm ${web}/package/README.md DESTINATION ${OUTPUT})
file(COPY ${web}/package/example/index.html DESTINATION ${OUTPUT}/example)
configure_file(${web}/package/package.json.in ${OUTPUT}/package.json @ONLY)
