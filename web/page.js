// The page and its worker, in one script: loaded by index.html, it runs the
// page; loaded by `new Worker`, it runs the conversions. The conversions
// (createQuavora, emscripten's loader of quavora.wasm) and the ZIP writer
// (fflate) stand before this part in the same file.
"use strict";

// --- The worker: one file at a time, in the in-memory file system ----------
function quavoraWorker() {
  let current = 0;  // the id of the file in work, for its progress
  let printed = [];  // what the info mode prints
  const ready = createQuavora({
    print: (line) => printed.push(line),
    printErr: (line) => printed.push(line),
    onprogress: (percent) => postMessage({ type: "progress", id: current, percent }),
  });
  ready.then(() => postMessage({ type: "ready" }),
             (e) => postMessage({ type: "broken", message: String(e && e.message || e) }));

  function removetree(FS, path) {
    let node;
    try {
      node = FS.stat(path);
    } catch (e) {
      return;
    }
    if (FS.isDir(node.mode)) {
      for (const name of FS.readdir(path)) if (name !== "." && name !== "..") removetree(FS, path + "/" + name);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }

  // Puts the file's bytes at /in/ID/NAME and enters that folder.
  function place(FS, m) {
    const dir = "/in/" + m.id;
    FS.mkdirTree(dir);
    // The bytes were handed over to the worker: the file system may keep them.
    FS.writeFile(dir + "/" + m.name, new Uint8Array(m.bytes), { canOwn: true });
    FS.chdir(dir);
  }

  function tidy(FS, id) {
    FS.chdir("/");
    removetree(FS, "/in/" + id);
    removetree(FS, "/out/" + id);
  }

  onmessage = async (event) => {
    const Q = await ready;
    const FS = Q.FS;
    const m = event.data;
    current = m.id;
    if (m.type === "convert") {
      let outcome;
      let bytes = null;
      try {
        place(FS, m);
        // Each file's root is made by the conversion, the folder above it here.
        if (!FS.analyzePath("/out").exists) FS.mkdir("/out");
        outcome = JSON.parse(Q.ccall("quavora_convert", "string", ["string", "string", "number", "number", "number"],
                                     [m.name, "/out/" + m.id, m.keeplength ? 1 : 0, m.repair ? 1 : 0, m.to]));
        if (outcome.kind === "converted") bytes = FS.readFile(outcome.output);
      } catch (e) {
        outcome = { kind: "failed", reason: String(e && e.message || e), notes: [] };
      }
      tidy(FS, m.id);
      postMessage({ type: "done", id: m.id, outcome, bytes }, bytes ? [bytes.buffer] : []);
    } else if (m.type === "info") {
      printed = [];
      try {
        place(FS, m);
        Q.ccall("quavora_info", "number", ["string"], [m.name]);
      } catch (e) {
        printed.push(String(e && e.message || e));
      }
      tidy(FS, m.id);
      postMessage({ type: "info", id: m.id, text: printed.join("\n") });
    }
  };
}

// --- The page ---------------------------------------------------------------
function quavoraPage() {
  const $ = (id) => document.getElementById(id);
  // The worker is made from a blob: that loads this very script, so that it
  // runs under the page's own policy (a worker loaded from a URL of its own
  // would run under the policy of that response, which a plain file server
  // leaves empty).
  const self_ = new URL(document.currentScript ? document.currentScript.src : "quavora.js", location.href).href;
  const workercode = URL.createObjectURL(new Blob(["importScripts(" + JSON.stringify(self_) + ");"],
                                                 { type: "text/javascript" }));
  let worker = null;
  const list = $("results");
  const items = [];  // every row: {id, name, subdir, file, li, outcome, bytes, url}
  const queue = [];  // rows waiting for the worker
  let busy = null;  // the row in work
  let nextid = 1;
  const infowait = new Map();  // id of an info request: its row

  // The names a MIDI file goes by in a folder, as the command line's -r
  // takes them (ismidiname() of walk.h: .mid, .midi, .kar, .rmi, .smf in any
  // case).
  const midiname = /\.(mid|midi|kar|rmi|smf)$/i;

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function add(file, subdir) {
    const item = { id: nextid++, name: file.name, subdir, file, outcome: null, bytes: null, url: null };
    item.li = el("li", "waiting");
    item.li.append(el("div", "name", (subdir ? subdir + "/" : "") + file.name));
    item.what = el("div", "what", "Waiting…");
    item.li.append(item.what);
    list.append(item.li);
    items.push(item);
    queue.push(item);
    pump();
  }

  async function pump() {
    if (busy || queue.length === 0) return update();
    const item = (busy = queue.shift());
    item.what.textContent = "Converting…";
    item.bar = el("progress");
    item.bar.max = 100;
    item.bar.value = 0;
    item.bar.setAttribute("aria-label", "Progress of " + item.name);
    item.li.append(item.bar);
    update();
    let bytes;
    try {
      bytes = await item.file.arrayBuffer();
    } catch (e) {
      busy = null;
      show(item, { kind: "failed", reason: "cannot read the file: " + e.message, notes: [] }, null);
      return pump();
    }
    if (busy !== item) return;  // stopped while the file was read
    worker.postMessage({ type: "convert", id: item.id, name: item.name, bytes,
                         keeplength: $("keeplength").checked, repair: $("repair").checked,
                         to: Number($("to").value) }, [bytes]);
  }

  // What the row says of an outcome.
  function what(o) {
    if (o.kind === "converted")
      return o.change === "merged" ? "1 → 0: merged into one track (format 0)"
                                   : "0 → 1: split into one track per channel (format 1)";
    if (o.kind === "leftalone") return "Left alone: " + o.reason;
    return "Failed: " + o.reason;
  }

  function show(item, o, bytes) {
    item.outcome = o;
    item.bytes = bytes;
    item.li.className = o.kind;
    item.what.textContent = what(o);
    if (item.bar) item.bar.remove();
    for (const old of item.li.querySelectorAll(".notes, .actions, pre.info")) old.remove();
    if (item.url) URL.revokeObjectURL(item.url);
    item.url = null;
    if (o.notes && o.notes.length) {
      const ul = el("ul", "notes");
      for (const n of o.notes) ul.append(el("li", "", n));
      item.li.append(ul);
    }
    const actions = el("div", "actions");
    if (bytes) {
      item.url = URL.createObjectURL(new Blob([bytes], { type: "audio/midi" }));
      const a = el("a", "download", "Download " + item.name);
      a.href = item.url;
      a.download = item.name;
      actions.append(a);
    }
    const look = el("button", "secondary", "Look inside");
    look.type = "button";
    look.setAttribute("aria-expanded", "false");
    look.addEventListener("click", () => lookinside(item, look));
    actions.append(look);
    item.li.append(actions);
  }

  async function lookinside(item, button) {
    const shown = item.li.querySelector("pre.info");
    if (shown) {
      shown.remove();
      button.setAttribute("aria-expanded", "false");
      return;
    }
    button.setAttribute("aria-expanded", "true");
    const pre = el("pre", "info", "Reading…");
    item.li.append(pre);
    const bytes = await item.file.arrayBuffer();
    const id = nextid++;
    infowait.set(id, pre);
    worker.postMessage({ type: "info", id, name: item.name, bytes }, [bytes]);
  }

  function onmessage(event) {
    const m = event.data;
    if (m.type === "ready") {
      document.documentElement.dataset.converter = "ready";
    } else if (m.type === "broken") {
      $("status").textContent = "The converter could not start: " + m.message;
    } else if (m.type === "progress") {
      if (busy && busy.id === m.id && busy.bar) busy.bar.value = m.percent;
    } else if (m.type === "done") {
      const item = busy;
      busy = null;
      show(item, m.outcome, m.bytes ? new Uint8Array(m.bytes) : null);
      pump();
    } else if (m.type === "info") {
      const pre = infowait.get(m.id);
      infowait.delete(m.id);
      if (pre) pre.textContent = m.text;
    }
  }
  function onerror(event) {
    $("status").textContent = "The converter could not start: " + (event.message || "unknown error");
  }

  function startworker() {
    worker = new Worker(workercode);
    worker.onmessage = onmessage;
    worker.onerror = onerror;
  }
  startworker();

  // Stopping ends the worker at once, wherever the conversion is (it writes
  // only to memory, so nothing is left behind), and starts a fresh one.
  function stop() {
    worker.terminate();
    document.documentElement.dataset.converter = "";
    startworker();
    const stopped = { kind: "failed", reason: "stopped before it was done", notes: [] };
    if (busy) show(busy, stopped, null);
    for (const it of queue) show(it, stopped, null);
    busy = null;
    queue.length = 0;
    for (const pre of infowait.values()) pre.textContent = "Stopped.";
    infowait.clear();
    update();
  }

  function update() {
    const count = { converted: 0, leftalone: 0, failed: 0 };
    for (const it of items) if (it.outcome) count[it.outcome.kind]++;
    const results = items.filter((it) => it.bytes);
    const s = (n, word) => n + " " + word + (n === 1 ? "" : "s");
    let text = items.length === 0 ? "No files yet." :
      s(items.length, "file") + ": " + count.converted + " converted, " + count.leftalone + " left alone, " +
      count.failed + " failed" + (busy || queue.length ? ", " + (queue.length + 1) + " to go" : "") + ".";
    $("status").textContent = text;
    $("zip").disabled = results.length < 1 || busy !== null || queue.length > 0;
    $("clear").disabled = items.length === 0 || busy !== null || queue.length > 0;
    $("stop").disabled = busy === null && queue.length === 0;
    $("again").hidden = items.length === 0;
    $("again").disabled = busy !== null || queue.length > 0;
  }

  // The ZIP holds each result where the command line writes it: FORMAT0/ or
  // FORMAT1/, and the folder below the one given.
  function zip() {
    const files = {};
    for (const it of items) {
      if (!it.bytes) continue;
      const top = it.outcome.change === "merged" ? "FORMAT0/" : "FORMAT1/";
      let name = top + (it.subdir ? it.subdir + "/" : "") + it.name;
      for (let n = 2; name in files; ++n) name = name.replace(/( \(\d+\))?(\.[^.\/]*)?$/, (all, num, ext) => " (" + n + ")" + (ext || ""));
      files[name] = [it.bytes, { level: 6, mtime: new Date() }];
    }
    const blob = new Blob([fflate.zipSync(files)], { type: "application/zip" });
    const a = el("a");
    a.href = URL.createObjectURL(blob);
    a.download = "quavora.zip";
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  function addall(found) {
    found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    for (const f of found) add(f.file, f.subdir);
  }

  // The files below a folder of `webkitRelativePath`s, as -r finds them:
  // MIDI names only, hidden files and folders skipped.
  function fromfolder(files) {
    const found = [];
    for (const file of files) {
      const parts = (file.webkitRelativePath || file.name).split("/");
      if (parts.some((p) => p.startsWith(".")) || !midiname.test(file.name)) continue;
      found.push({ file, path: parts.join("/"), subdir: parts.slice(1, -1).join("/") });
    }
    addall(found);
  }

  // Walks a dropped folder (a FileSystemDirectoryEntry) for its MIDI files.
  async function walk(entry, below, found) {
    if (below !== null && entry.name.startsWith(".")) return;
    if (entry.isFile) {
      if (!midiname.test(entry.name)) return;
      const file = await new Promise((ok, bad) => entry.file(ok, bad));
      found.push({ file, path: (below ? below + "/" : "") + entry.name, subdir: below });
      return;
    }
    const reader = entry.createReader();
    const sub = below === null ? "" : (below ? below + "/" : "") + entry.name;
    for (;;) {
      const batch = await new Promise((ok, bad) => reader.readEntries(ok, bad));
      if (batch.length === 0) break;
      for (const e of batch) await walk(e, sub, found);
    }
  }

  $("choose-files").addEventListener("click", () => $("files").click());
  $("choose-folder").addEventListener("click", () => $("folder").click());
  $("files").addEventListener("change", (e) => {
    for (const f of e.target.files) add(f, "");
    e.target.value = "";
  });
  $("folder").addEventListener("change", (e) => {
    fromfolder(e.target.files);
    e.target.value = "";
  });
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    document.body.classList.add("over");
  });
  document.addEventListener("dragleave", (e) => {
    if (!e.relatedTarget) document.body.classList.remove("over");
  });
  document.addEventListener("drop", async (e) => {
    e.preventDefault();
    document.body.classList.remove("over");
    const entries = [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry());
    const plain = [...e.dataTransfer.files];
    const found = [];
    for (let i = 0; i < entries.length; ++i) {
      const entry = entries[i];
      if (entry && entry.isDirectory) await walk(entry, null, found);
      else if (plain[i]) add(plain[i], "");  // a file dropped by itself is taken whatever its name
    }
    addall(found);
  });
  $("zip").addEventListener("click", zip);
  $("stop").addEventListener("click", stop);
  $("clear").addEventListener("click", () => {
    for (const it of items) if (it.url) URL.revokeObjectURL(it.url);
    items.length = 0;
    list.replaceChildren();
    update();
  });
  const changed = () => { $("again").hidden = items.length === 0; };
  $("keeplength").addEventListener("change", changed);
  $("repair").addEventListener("change", changed);
  $("to").addEventListener("change", changed);
  $("again").addEventListener("click", () => {
    for (const it of items) {
      it.outcome = null;
      it.bytes = null;
      it.li.className = "waiting";
      it.what.textContent = "Waiting…";
      for (const old of it.li.querySelectorAll(".notes, .actions, pre.info")) old.remove();
      queue.push(it);
    }
    pump();
  });
  update();
}

if (typeof document === "undefined") quavoraWorker();
else quavoraPage();
