// The files a zeb page is made of (web/*.js, *.html, *.css and the
// WebAssembly build's zeb_web.js and zeb_web.wasm), compiled into zeb so
// that `zeb page` needs no emscripten when it runs. Generated at build time
// by web/EmbedFiles.cmake.
#pragma once

#include <string_view>

namespace zeb::web {

// Whether this zeb was built with them (emscripten was there to build the
// .wasm); without, every file is empty.
bool HaveBundle();
// A file by its name ("page.html", "zeb_web.wasm", ...).
std::string_view BundleFile(std::string_view name);

}  // namespace zeb::web
