// The studio: the song's text in the page, compiled in WebAssembly on every
// pause in typing. Errors and warnings are listed at their line and column
// (Alt+Up/Down walks them, Enter on one puts the caret there); a version
// that compiles is heard from the next tick the worklet renders, its
// picture is drawn by a worker of its own, and the machines can be muted
// and soloed. Ctrl+S saves the song, Ctrl+M downloads the module, and the
// page's W the WAV; Escape leaves the editor for the page's keys.
"use strict";

const kCompilePause = 350;  // ms without typing before a compile

function startStudio(page) {
  const box = document.getElementById("studio");
  box.className = "studio";
  box.innerHTML = `
    <div>
      <textarea id="song" spellcheck="false" aria-label="The song"></textarea>
      <p id="compiled" role="status"></p>
    </div>
    <div>
      <div class="controls">
        <button id="save-song" title="Ctrl+S">Save song</button>
        <button id="save-module" title="Ctrl+M">Download module</button>
      </div>
      <div id="diagnostics" tabindex="0" aria-label="Errors and warnings"></div>
      <h3>Machines</h3>
      <div id="machines"></div>
    </div>`;
  const editor = document.getElementById("song");
  editor.value = DATA.song;
  const studio = { version: 0, timer: 0, mix: { muted: [], solo: [] }, diagnostics: [], at: -1 };
  page.studio = studio;

  // The peaks of each version, from a worker with its own instance, so that
  // typing never waits for a render.
  const worker = new Worker(
    URL.createObjectURL(
      new Blob(
        [
          page.code +
            "\nonmessage = (e) => { const s = ZebSession.create(e.data.wasm); s.load(e.data.module);" +
            " postMessage({ version: e.data.version, peaks: s.peaks(e.data.columns) }); };",
        ],
        { type: "text/javascript" }
      )
    )
  );
  worker.onmessage = (e) => {
    if (e.data.version !== studio.version) return;
    page.peaks = Array.from(e.data.peaks);
    draw();
  };

  function caretTo(line, column) {
    const lines = editor.value.split("\n");
    let offset = 0;
    for (let i = 0; i < line - 1 && i < lines.length; ++i) offset += lines[i].length + 1;
    offset += Math.max(0, column - 1);
    editor.focus();
    editor.setSelectionRange(offset, offset + 1);
    const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 18;
    editor.scrollTop = Math.max(0, (line - 4) * lineHeight);
  }

  function showDiagnostics(result) {
    const list = document.getElementById("diagnostics");
    list.textContent = "";
    studio.diagnostics = [
      ...result.errors.map((d) => ({ ...d, kind: "error" })),
      ...result.warnings.map((d) => ({ ...d, kind: "warning" })),
    ];
    for (const d of studio.diagnostics) {
      const item = document.createElement("div");
      item.className = d.kind;
      item.tabIndex = 0;
      item.textContent = `${d.line}:${d.column}: ${d.kind}: ${d.message}`;
      item.dataset.line = d.line;
      item.dataset.column = d.column;
      item.onclick = () => caretTo(d.line, d.column);
      item.onkeydown = (e) => e.key === "Enter" && caretTo(d.line, d.column);
      list.appendChild(item);
    }
  }

  function showMachines() {
    const list = document.getElementById("machines");
    list.textContent = "";
    page.report.machines.forEach((m, index) => {
      if (index === 0 || !m.generator) return;
      const row = document.createElement("label");
      const name = m.name || `${index} (${m.kind})`;
      row.innerHTML = `<input type="checkbox" data-mute="${index}"> mute <input type="checkbox" data-solo="${index}"> solo · ${index} ${name}`;
      list.appendChild(row);
    });
    list.querySelectorAll("input").forEach((box) => {
      const index = +(box.dataset.mute || box.dataset.solo);
      const set = box.dataset.mute ? studio.mix.muted : studio.mix.solo;
      box.checked = set.includes(index);
      box.onchange = () => {
        const at = set.indexOf(index);
        if (box.checked && at < 0) set.push(index);
        if (!box.checked && at >= 0) set.splice(at, 1);
        page.player.setMix(studio.mix.muted, studio.mix.solo);
      };
    });
  }

  function compile() {
    const started = performance.now();
    const result = page.session.compile(editor.value, DATA.songFile);
    const took = performance.now() - started;
    showDiagnostics(result);
    const status = document.getElementById("compiled");
    if (!result.ok) {
      status.textContent = `${result.errors.length} error${result.errors.length === 1 ? "" : "s"}: the last good version plays on`;
      return;
    }
    studio.version += 1;
    page.module = page.session.moduleBytes();
    page.report = result;
    page.sections = result.sections;
    // Known machines keep their mute and solo.
    const known = (i) => i < result.machines.length;
    studio.mix.muted = studio.mix.muted.filter(known);
    studio.mix.solo = studio.mix.solo.filter(known);
    page.player.newVersion(page.module, studio.mix);
    studio.sentAt = performance.now();
    status.textContent = `version ${studio.version}: compiled in ${took.toFixed(0)} ms, ${result.warnings.length} warnings`;
    showSections();
    showMachines();
    worker.postMessage({ wasm: page.wasm, module: page.module, columns: page.peaks.length / 4, version: studio.version });
  }

  editor.addEventListener("input", () => {
    clearTimeout(studio.timer);
    studio.timer = setTimeout(compile, kCompilePause);
  });
  editor.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      editor.blur();
      document.getElementById("picture").focus();
    }
    if (e.altKey && (e.key === "ArrowDown" || e.key === "ArrowUp") && studio.diagnostics.length) {
      e.preventDefault();
      const n = studio.diagnostics.length;
      studio.at = (studio.at + (e.key === "ArrowDown" ? 1 : n - 1)) % n;
      const d = studio.diagnostics[studio.at];
      caretTo(d.line, d.column);
    }
  });
  document.addEventListener("keydown", (e) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    if (e.key === "s") {
      e.preventDefault();
      save(editor.value, DATA.songFile, "text/plain");
    } else if (e.key === "m") {
      e.preventDefault();
      save(page.module, DATA.moduleName, "application/octet-stream");
    }
  });
  document.getElementById("save-song").onclick = () => save(editor.value, DATA.songFile, "text/plain");
  document.getElementById("save-module").onclick = () => save(page.module, DATA.moduleName, "application/octet-stream");
  showMachines();
  compile();
}
