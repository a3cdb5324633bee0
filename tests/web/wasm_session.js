// Loads web/zeb.js over a WebAssembly build of zeb_web under node, as a
// page would: the loader and the wrapper evaluated in one scope.
const fs = require("fs");
const path = require("path");
const vm = require("vm");

function loadZebSession(wasmDir, sourceDir) {
  const code =
    fs.readFileSync(path.join(wasmDir, "zeb_web.js"), "utf8") +
    "\n" +
    fs.readFileSync(path.join(sourceDir, "web", "zeb.js"), "utf8") +
    "\nZebSession;";
  const context = vm.createContext({ WebAssembly, TextEncoder, TextDecoder, console });
  const ZebSession = vm.runInContext(code, context);
  const wasm = fs.readFileSync(path.join(wasmDir, "zeb_web.wasm"));
  return () => ZebSession.create(wasm);
}

module.exports = { loadZebSession };
