// A small client of the DevTools protocol for Debian's chromium, over the
// pipe chromium opens with --remote-debugging-pipe (file descriptors 3 and
// 4, messages ending in a NUL byte): no WebSocket and no npm package.
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const kAnswerMs = 180000;

class Browser {
  // A headless chromium with a fresh profile, which it removes on close.
  static launch() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zeb-chromium-"));
    const args = [
      "--headless=new",
      "--no-sandbox",
      "--remote-debugging-pipe",
      `--user-data-dir=${profile}`,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-gpu",
      "--disable-extensions",
      "--disable-background-networking",
      "--autoplay-policy=no-user-gesture-required",
      "--allow-file-access-from-files",
      "about:blank",
    ];
    // In a process group of its own, with every helper process it starts:
    // closing ends them all, and so does this test's exit, however it ends.
    const program = process.env.ZEB_CHROMIUM || "chromium";
    const child = spawn(program, args, {
      stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
      detached: true,
    });
    child.on("error", (e) => {
      console.error(
        `FAIL: cannot start ${program} (${e.code || e.message}): the pages' tests need Debian's chromium ` +
          "(bash scripts/install-deps.sh web)"
      );
      process.exit(1);
    });
    process.on("exit", () => killGroup(child.pid));
    return new Browser(child, profile);
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = "";
    child.stderr.on("data", (d) => (this.stderr = (this.stderr + d).slice(-4000)));
    let buffered = Buffer.alloc(0);
    child.stdio[4].on("data", (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      let end;
      while ((end = buffered.indexOf(0)) >= 0) {
        const message = JSON.parse(buffered.subarray(0, end).toString());
        buffered = buffered.subarray(end + 1);
        this.dispatch(message);
      }
    });
    this.exited = new Promise((resolve) => child.on("exit", resolve));
  }

  dispatch(message) {
    if (message.id && this.pending.has(message.id)) {
      const { resolve, reject, method } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(`${method}: ${message.error.message}`));
      else resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + "\0");
    // Nothing a test asks may hang it: a page that never answers fails it.
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${kAnswerMs / 1000} s`));
      }, kAnswerMs);
      const settle = (f) => (v) => {
        clearTimeout(timer);
        f(v);
      };
      this.pending.set(id, { resolve: settle(resolve), reject: settle(reject), method });
    });
  }

  // The next event of that name (and session) for which `accept` holds.
  waitFor(method, accept = () => true, timeoutMs = 60000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${method} within ${timeoutMs} ms`)), timeoutMs);
      const listener = (m) => {
        if (m.method === method && accept(m.params, m)) {
          clearTimeout(timer);
          this.listeners.splice(this.listeners.indexOf(listener), 1);
          resolve(m.params);
        }
      };
      this.listeners.push(listener);
    });
  }

  on(listener) {
    this.listeners.push(listener);
  }

  // A new tab, with every request it makes noted in tab.requests.
  async newTab() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const tab = { sessionId, requests: [], exceptions: [] };
    this.on((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === "Network.requestWillBeSent") tab.requests.push(m.params.request.url);
      if (m.method === "Runtime.exceptionThrown") tab.exceptions.push(JSON.stringify(m.params.exceptionDetails));
    });
    tab.send = (method, params) => this.send(method, params, sessionId);
    await tab.send("Network.enable");
    await tab.send("Page.enable");
    await tab.send("Runtime.enable");
    // Screenshots the size of a laptop's window.
    await tab.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 860, deviceScaleFactor: 1, mobile: false });
    tab.open = async (url) => {
      const loaded = this.waitFor("Page.loadEventFired", (p, m) => m.sessionId === sessionId);
      await tab.send("Page.navigate", { url });
      await loaded;
    };
    // Evaluates an expression in the page (awaiting a promise) and returns its value.
    tab.evaluate = async (expression) => {
      const r = await tab.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (r.exceptionDetails) {
        const e = r.exceptionDetails;
        throw new Error(`in the page: ${e.exception ? e.exception.description : e.text}`);
      }
      return r.result.value;
    };
    return tab;
  }

  async close() {
    try {
      await Promise.race([this.send("Browser.close"), new Promise((r) => setTimeout(r, 3000))]);
    } catch (e) {
      // Closing anyway.
    }
    this.child.kill();
    await this.exited;
    // Chromium's helper processes outlive the browser's own exit, and write
    // into the profile meanwhile ("directory not empty"): they go first.
    killGroup(this.child.pid);
    for (let waited = 0; groupAlive(this.child.pid) && waited < 10000; waited += 50)
      await new Promise((r) => setTimeout(r, 50));
    try {
      fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (e) {
      // A profile left in the temporary folder is no fault of the page's.
      console.log(`warning: chromium's profile ${this.profile} stays: ${e.message}`);
    }
  }
}

function killGroup(pid) {
  try {
    process.kill(-pid, "SIGKILL");
  } catch (e) {
    // Gone already.
  }
}

function groupAlive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch (e) {
    return false;
  }
}

module.exports = { Browser };
