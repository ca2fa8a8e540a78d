// SPDX-License-Identifier: MIT
// The page and its worker, in one script: loaded by index.html, it runs the
// page; loaded by `new Worker`, it runs the conversions. The conversions
// (createQuavora, emscripten's loader of quavora.wasm) and the ZIP writer
// (fflate) stand before this part in the same file.
"use strict";

// --- The worker: one file at a time, in the in-memory file system ----------
function quavoraWorker() {
  let current = 0;  // the id of the file in work, for its progress
  let printed = [];  // what the info mode prints
  // Compiled at once from the bytes in this script (no request): the loader
  // gives the module, whose `ready` settles once it has started.
  const ready = createQuavora({
    print: (line) => printed.push(line),
    printErr: (line) => printed.push(line),
    onprogress: (percent) => postMessage({ type: "progress", id: current, percent }),
  }).ready;
  ready.then((Q) => postMessage({ type: "ready", texts: JSON.parse(Q.ccall("quavora_texts", "string", [], [])) }),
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

  // Puts the file's bytes at /in/ID/NAME (or /in/ID/WHERE/NAME) and enters
  // that folder.
  function place(FS, m, bytes = m.bytes, where = "") {
    const dir = "/in/" + m.id + (where ? "/" + where : "");
    FS.mkdirTree(dir);
    // The bytes were handed over to the worker: the file system may keep them.
    FS.writeFile(dir + "/" + m.name, new Uint8Array(bytes), { canOwn: true });
    FS.chdir(dir);
  }

  // The notes of the file in the current folder for the page's piano roll.
  const rolllimit = 20000;
  function roll(Q, name) {
    return JSON.parse(Q.ccall("quavora_notes", "string", ["string", "number"], [name, rolllimit]));
  }

  // What `quavora-cli info` prints about the file in the current folder.
  function info(Q, name) {
    printed = [];
    Q.ccall("quavora_info", "number", ["string"], [name]);
    return printed.join("\n");
  }

  // A conversion the page asked to hold (the page's test does, to stop a
  // run at a known point) waits here for "release", which may never come.
  let release = null;

  function tidy(FS, id) {
    FS.chdir("/");
    removetree(FS, "/in/" + id);
    removetree(FS, "/out/" + id);
  }

  // A check writes its output to /dev/null and seeks in it as in a file,
  // which the in-memory file system's own /dev/null refuses: this one takes
  // both and keeps nothing.
  ready.then((Q) => {
    const FS = Q.FS;
    FS.registerDevice(FS.makedev(1, 3), {
      read: () => 0,
      write: (stream, buffer, offset, length) => length,
      llseek: (stream, offset, whence) => (whence === 1 ? stream.position : 0) + offset,
    });
  }, () => {});

  onmessage = async (event) => {
    const Q = await ready;
    const FS = Q.FS;
    const m = event.data;
    if (m.type === "release") {
      if (release) release();
      return;
    }
    current = m.id;
    if (m.type === "convert") {
      if (m.hold) {
        postMessage({ type: "held", id: m.id });
        await new Promise((go) => { release = go; });
      }
      let outcome;
      let bytes = null;
      try {
        place(FS, m);
        // Each file's root is made by the conversion, the folder above it here.
        if (!FS.analyzePath("/out").exists) FS.mkdir("/out");
        outcome = JSON.parse(Q.ccall("quavora_convert", "string", ["string", "string", "number", "number", "number"],
                                     [m.name, "/out/" + m.id, m.keeplength ? 1 : 0, m.repair ? 1 : 0, m.to]));
        if (outcome.kind === "converted" || outcome.kind === "repaired") bytes = FS.readFile(outcome.output);
      } catch (e) {
        outcome = { kind: "failed", reason: String(e && e.message || e), notes: [] };
      }
      tidy(FS, m.id);
      postMessage({ type: "done", id: m.id, outcome, bytes }, bytes ? [bytes.buffer] : []);
    } else if (m.type === "info") {
      // The input, and the result when there is one.
      const answer = { type: "info", id: m.id, before: null, after: null };
      for (const side of ["before", "after"]) {
        const bytes = side === "before" ? m.bytes : m.after;
        if (!bytes) continue;
        try {
          place(FS, m, bytes, side);
          answer[side] = { text: info(Q, m.name), roll: roll(Q, m.name) };
        } catch (e) {
          answer[side] = { text: printed.concat(String(e && e.message || e)).join("\n"), roll: null };
        }
      }
      tidy(FS, m.id);
      postMessage(answer);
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
  const items = [];  // every row: {id, name, subdir, top, file, li, outcome, bytes, url}
  const queue = [];  // rows waiting for the worker
  let busy = null;  // the row in work
  let nextid = 1;
  const infowait = new Map();  // id of an info request: its row's look inside
  let texts = null;  // the words the page shares with the window, from the module
  let notice = "";  // what the last choice of files found wrong, for the status line

  // The names a MIDI file goes by in a folder, as the command line's -r
  // takes them (ismidiname() of walk.h: .mid, .midi, .kar, .rmi, .smf in any
  // case).
  const midiname = /\.(mid|midi|kar|rmi|smf)$/i;
  const capital = (t) => t.charAt(0).toUpperCase() + t.slice(1);

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function add(file, subdir, top = "") {
    const item = { id: nextid++, name: file.name, subdir, top, file, outcome: null, bytes: null, url: null };
    item.li = el("li", "waiting");
    item.li.append(el("div", "name", (subdir ? subdir + "/" : "") + file.name));
    item.what = el("div", "what", "Waiting…");
    item.li.append(item.what);
    list.append(item.li);
    items.push(item);
    queue.push(item);
    notice = "";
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
    // data-hold="next" on the document (set by the page's test) holds this
    // conversion in the worker until it is stopped, so that a stop meets a
    // run at a known point.
    const root = document.documentElement;
    const hold = root.dataset.hold === "next";
    if (hold) delete root.dataset.hold;
    worker.postMessage({ type: "convert", id: item.id, name: item.name, bytes, hold,
                         keeplength: $("keeplength").checked, repair: $("repair").checked,
                         to: Number($("to").value) }, [bytes]);
  }

  // What the row says of an outcome; a change only for a file that changed.
  function what(o) {
    const change = o.change === "merged" ? "1 → 0: merged into one track (format 0)"
                                         : "0 → 1: split into one track per channel (format 1)";
    if (o.kind === "converted") return change;
    if (o.kind === "repaired") return capital(texts.repaired) + ", " + change;
    if (o.kind === "leftalone") return "Left alone: " + o.reason;
    if (o.kind === "stopped") return capital(texts.stopped);
    if (o.kind === "notstarted") return capital(texts.notstarted);
    return "Failed: " + o.reason;
  }

  // The result's name: the input's, or with its format behind it
  // (song-format0.mid) when the page is asked to.
  function resultname(item) {
    if (!$("suffix").checked) return item.name;
    const format = item.outcome.change === "merged" ? "-format0" : "-format1";
    const dot = item.name.lastIndexOf(".");
    return dot > 0 ? item.name.slice(0, dot) + format + item.name.slice(dot) : item.name + format;
  }

  function clearrow(item) {
    for (const old of item.li.querySelectorAll(".notes, .actions, .inside")) old.remove();
  }

  function show(item, o, bytes) {
    item.outcome = o;
    item.bytes = bytes;
    item.li.className = o.kind;
    item.what.textContent = what(o);
    if (item.bar) item.bar.remove();
    clearrow(item);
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
      item.link = el("a", "download", "Download " + item.name);
      item.link.href = item.url;
      item.link.download = resultname(item);
      actions.append(item.link);
    }
    const look = el("button", "secondary look", "Look inside");
    look.type = "button";
    look.setAttribute("aria-expanded", "false");
    look.setAttribute("aria-label", "Look inside " + item.name);
    look.addEventListener("click", () => lookinside(item, look));
    actions.append(look);
    item.li.append(actions);
  }

  // The input and the result side by side in time: what info prints, and
  // the piano roll the worker read from the file.
  async function lookinside(item, button) {
    const shown = item.li.querySelector(".inside");
    if (shown) {
      shown.remove();
      button.setAttribute("aria-expanded", "false");
      button.textContent = "Look inside";
      button.setAttribute("aria-label", "Look inside " + item.name);
      return;
    }
    button.setAttribute("aria-expanded", "true");
    button.textContent = "Hide";
    button.setAttribute("aria-label", "Hide the look inside " + item.name);
    const inside = el("div", "inside");
    const pre = el("pre", "info", "Reading…");
    inside.append(pre);
    item.li.append(inside);
    const bytes = await item.file.arrayBuffer();
    const after = item.bytes ? item.bytes.slice().buffer : null;
    const id = nextid++;
    infowait.set(id, { item, inside });
    worker.postMessage({ type: "info", id, name: item.name, bytes, after }, after ? [bytes, after] : [bytes]);
  }

  const colour = (lane) => "hsl(" + ((lane * 137.5) % 360).toFixed(1) + " 70% 45%)";

  // A piano roll: time across, pitch up, one colour per lane (the channels
  // of a format 0 file, else the tracks), and the lanes' names beside it.
  // The canvas keeps what it drew (canvas.roll) for the page's test.
  function pianoroll(r, label) {
    const figure = el("figure", "roll");
    figure.append(el("figcaption", "", label));
    if (!r) return figure;
    const notes = [];
    let lo = 127, hi = 0;
    for (let i = 0; i + 3 < r.notes.length; i += 4) {
      const n = { lane: r.notes[i], pitch: r.notes[i + 1], start: r.notes[i + 2], end: r.notes[i + 3] };
      notes.push(n);
      lo = Math.min(lo, n.pitch);
      hi = Math.max(hi, n.pitch);
    }
    if (notes.length === 0) {
      figure.append(el("p", "hint", "No notes" + (r.damage ? ": " + r.damage : ".")));
      return figure;
    }
    const width = 800, row = Math.max(2, Math.min(8, Math.floor(320 / (hi - lo + 1))));
    const canvas = el("canvas");
    canvas.width = width;
    canvas.height = (hi - lo + 1) * row;
    const ticks = Math.max(1, r.ticks);
    const g = canvas.getContext("2d");
    const drawn = [];
    for (const n of notes) {
      const x = Math.floor((n.start / ticks) * width);
      const w = Math.max(1, Math.ceil((n.end / ticks) * width) - x);
      const y = (hi - n.pitch) * row;
      g.fillStyle = colour(n.lane);
      g.fillRect(x, y, w, row);
      drawn.push(Object.assign({ x, y, w, h: row }, n));
    }
    canvas.roll = { ticks, lo, hi, width, row, by: r.by, reduced: r.reduced, notes: drawn };
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "Piano roll of " + label + ": " + (r.reduced ? "a reduced picture of " : "") +
                        notes.length + " notes, pitch " + lo + " to " + hi);
    const legend = el("ul", "legend");
    for (const [lane, name] of r.lanes) {
      const li = el("li", "", name);
      const swatch = el("span", "swatch");
      swatch.style.background = colour(lane);
      li.prepend(swatch);
      legend.append(li);
    }
    figure.append(canvas, legend);
    if (r.damage) figure.append(el("p", "hint", "Read up to the damage: " + r.damage));
    return figure;
  }

  function onmessage(event) {
    const m = event.data;
    if (m.type === "ready") {
      texts = m.texts;
      document.documentElement.dataset.converter = "ready";
      update();
    } else if (m.type === "broken") {
      $("status").textContent = "The converter could not start: " + m.message;
    } else if (m.type === "held") {
      document.documentElement.dataset.held = String(m.id);
    } else if (m.type === "progress") {
      if (busy && busy.id === m.id && busy.bar) busy.bar.value = m.percent;
    } else if (m.type === "done") {
      const item = busy;
      busy = null;
      show(item, m.outcome, m.bytes ? new Uint8Array(m.bytes) : null);
      pump();
    } else if (m.type === "info") {
      const wait = infowait.get(m.id);
      infowait.delete(m.id);
      if (!wait) return;
      const { item, inside } = wait;
      inside.replaceChildren();
      inside.append(pianoroll(m.before && m.before.roll, "Before: " + item.name));
      inside.append(el("pre", "info", m.before ? m.before.text : ""));
      if (m.after) {
        const top = item.outcome.change === "merged" ? "FORMAT0/" : "FORMAT1/";
        const label = "After: " + top + (item.subdir ? item.subdir + "/" : "") + resultname(item);
        inside.append(pianoroll(m.after.roll, label));
        inside.append(el("pre", "info after", m.after.text));
      }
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
  // only to memory, so nothing is left behind), and starts a fresh one. The
  // file in work is "stopped", the ones never started "not converted
  // (stopped)": none of them failed.
  function stop() {
    worker.terminate();
    document.documentElement.dataset.converter = "";
    delete document.documentElement.dataset.held;
    startworker();
    if (busy) show(busy, { kind: "stopped", notes: [] }, null);
    for (const it of queue) show(it, { kind: "notstarted", notes: [] }, null);
    busy = null;
    queue.length = 0;
    for (const { inside } of infowait.values()) inside.replaceChildren(el("pre", "info", "Stopped."));
    infowait.clear();
    update();
  }

  const isstopped = (it) => it.outcome && (it.outcome.kind === "stopped" || it.outcome.kind === "notstarted");

  function update() {
    const count = { converted: 0, leftalone: 0, failed: 0, stopped: 0 };
    for (const it of items) {
      if (!it.outcome) continue;
      const k = it.outcome.kind;
      count[k === "repaired" ? "converted" : k === "notstarted" ? "stopped" : k]++;
    }
    const results = items.filter((it) => it.bytes);
    const s = (n, word) => n + " " + word + (n === 1 ? "" : "s");
    const running = busy !== null || queue.length > 0;
    const said = notice ? capital(notice) + "." : "";
    let text = items.length === 0 ? said || "No files yet." :
      s(items.length, "file") + ": " + count.converted + " converted, " + count.leftalone + " left alone, " +
      count.failed + " failed" + (count.stopped ? ", " + count.stopped + " " + texts.notconverted : "") +
      (running ? ", " + (queue.length + 1) + " to go" : "") + "." + (said ? " " + said : "");
    $("status").textContent = text;
    $("zip").disabled = results.length < 1 || running;
    $("clear").disabled = items.length === 0 || running;
    // A stop needs the converter's words for the rows it stops.
    $("stop").disabled = !running || texts === null;
    $("again").hidden = items.length === 0;
    $("again").disabled = running;
    $("rest").hidden = running || !items.some(isstopped);
  }

  // The ZIP holds each result where the command line writes it: FORMAT0/ or
  // FORMAT1/, and the folder below the one given; and report.txt, a line per
  // file as the command line prints it, naming the result by its place in
  // the ZIP.
  function zip() {
    const files = {};
    const report = [];
    for (const it of items) {
      const o = it.outcome;
      if (!o) continue;
      const file = (it.top ? it.top + "/" : "") + (it.subdir ? it.subdir + "/" : "") + it.name;
      if (!it.bytes) {
        if (o.kind === "leftalone") report.push(file + ": left alone: " + o.reason);
        else if (o.kind === "failed") report.push(file + ": failed: " + o.reason);
        else report.push(file + ": " + (o.kind === "stopped" ? texts.stopped : texts.notstarted));
        continue;
      }
      const top = o.change === "merged" ? "FORMAT0/" : "FORMAT1/";
      let name = top + (it.subdir ? it.subdir + "/" : "") + resultname(it);
      for (let n = 2; name in files; ++n) name = name.replace(/( \(\d+\))?(\.[^.\/]*)?$/, (all, num, ext) => " (" + n + ")" + (ext || ""));
      files[name] = [it.bytes, { level: 6, mtime: new Date() }];
      report.push(file + ": converted: " + name);
      for (const n of o.notes || []) report.push(file + ": " + n);
    }
    files["report.txt"] = [new TextEncoder().encode(report.map((l) => l + "\n").join("")), { level: 6, mtime: new Date() }];
    const blob = new Blob([fflate.zipSync(files)], { type: "application/zip" });
    const a = el("a");
    a.href = URL.createObjectURL(blob);
    a.download = "quavora.zip";
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  // Adds what a folder gave, or says that it held no MIDI file.
  function addall(found, folders) {
    found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    for (const f of found) add(f.file, f.subdir, f.top);
    if (found.length === 0 && folders.length) {
      notice = texts ? texts.nomidifiles + folders.join(", ") : "";
      update();
    }
  }

  // The files below a folder of `webkitRelativePath`s, as -r finds them:
  // MIDI names only, hidden files and folders skipped.
  function fromfolder(files) {
    const found = [];
    let top = "";
    for (const file of files) {
      const parts = (file.webkitRelativePath || file.name).split("/");
      top = parts[0];
      if (parts.some((p) => p.startsWith(".")) || !midiname.test(file.name)) continue;
      found.push({ file, path: parts.join("/"), subdir: parts.slice(1, -1).join("/"), top });
    }
    // An empty folder gives no file at all, and so not its name either.
    addall(found, [top || "the chosen folder"]);
  }

  // Walks a dropped folder (a FileSystemDirectoryEntry) for its MIDI files.
  async function walk(entry, below, found, top) {
    if (below !== null && entry.name.startsWith(".")) return;
    if (entry.isFile) {
      if (!midiname.test(entry.name)) return;
      const file = await new Promise((ok, bad) => entry.file(ok, bad));
      found.push({ file, path: (below ? below + "/" : "") + entry.name, subdir: below, top });
      return;
    }
    const reader = entry.createReader();
    const sub = below === null ? "" : (below ? below + "/" : "") + entry.name;
    for (;;) {
      const batch = await new Promise((ok, bad) => reader.readEntries(ok, bad));
      if (batch.length === 0) break;
      for (const e of batch) await walk(e, sub, found, top);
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
    const plain = [...e.dataTransfer.files];
    // Some browsers and automation deliver the files without items: then
    // each is a file by itself.
    const entries = e.dataTransfer.items && e.dataTransfer.items.length
      ? [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()) : plain.map(() => null);
    const found = [];
    const folders = [];
    for (let i = 0; i < entries.length; ++i) {
      const entry = entries[i];
      if (entry && entry.isDirectory) {
        folders.push(entry.name);
        await walk(entry, null, found, entry.name);
      } else if (plain[i]) {
        add(plain[i], "");  // a file dropped by itself is taken whatever its name
      }
    }
    addall(found, folders);
  });
  $("zip").addEventListener("click", zip);
  $("stop").addEventListener("click", stop);
  $("clear").addEventListener("click", () => {
    for (const it of items) if (it.url) URL.revokeObjectURL(it.url);
    items.length = 0;
    notice = "";
    list.replaceChildren();
    update();
  });
  $("suffix").addEventListener("change", () => {
    for (const it of items) if (it.link && it.outcome) it.link.download = resultname(it);
  });
  // Converts the rows again, with the options as they are now.
  function again(rows) {
    for (const it of rows) {
      it.outcome = null;
      it.bytes = null;
      it.link = null;
      it.li.className = "waiting";
      it.what.textContent = "Waiting…";
      clearrow(it);
      queue.push(it);
    }
    pump();
  }
  $("again").addEventListener("click", () => again(items));
  $("rest").addEventListener("click", () => again(items.filter(isstopped)));
  update();
}

if (typeof document === "undefined") quavoraWorker();
else quavoraPage();
