// SPDX-License-Identifier: MIT
// Converting many files at once: up to N worker processes, each converting
// one file at a time. A worker that crashes costs only the file it had in
// work (another worker takes its place). A single file is converted in this
// process: a worker would only add its start to the file's time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "job.h"

namespace quavora {

struct PoolWork {
  // Runs in a worker: converts item `index` and returns what became of it.
  std::function<Outcome(std::size_t index)> work;
  // Runs in the parent when item `index` has been started.
  std::function<void(std::size_t index)> started;
  // Runs in the parent as each item finishes, in the order they finish. For a
  // worker that ended without an outcome (a crash) the outcome is a failure
  // saying how it ended, with an empty `file`.
  std::function<void(std::size_t index, Outcome outcome)> done;
  // Runs in the parent when the worker at item `index` has come `percent`
  // (0 to 100) of the way through it (see workerprogress).
  std::function<void(std::size_t index, int percent)> progress;
  // Runs in the parent about ten times a second while it waits.
  std::function<void()> tick;
};

// Runs items 0 to count - 1 in order, up to `jobs` at once; an item does not
// start before every earlier item with the same key has finished (`keys` has
// one entry per item), so that two items writing one output finish in their
// order. SIGINT, SIGTERM and SIGHUP stop the run: no item is started any
// more, the workers at work are ended and every temporary file they had
// made is removed, and the items they had finished are still passed to
// `done`. Returns the number of the signal that stopped the run, or 0.
// A run of one item calls `work` in this process, with no worker: a stop
// signal then ends the conversion where it next asks stopasked() (through
// its notifier), and a second one at once, its temporary file removed.
int runpool(std::size_t count, int jobs, const std::vector<std::string>& keys, const PoolWork& work);

// Called while an item converts, in a worker or in this process: tells the
// parent how far it has come, 0 to 100, for PoolWork::progress. Does nothing
// outside a run.
void workerprogress(int percent);

// True once a stop signal has come while the one item of a run converts in
// this process: the conversion should stop (a worker is ended by the signal).
bool stopasked();

// The process that answers for the temporary file of the item in work should
// the converting process be killed: in a worker, the worker (its parent's
// death ends it, and it removes the file first); for the one item of a run
// in this process, its guard. -1 outside a run, or without a guard.
pid_t answering();

// Called while an item converts, from its conversion's Notifier::temporary:
// tells the parent (in a worker) or the guard (in this process) of the
// temporary file `path` just before it is created (`created`), so that it is
// removed should the converting process die, and keeps it where the
// process's own signal handler removes it until it is gone (not
// `created`). Does nothing outside a run.
void workertemporary(const char* path, bool created);

// An outcome as bytes and back, for the way from a worker to its parent. Every
// field travels; unpackoutcome() returns false for bytes that are not one.
std::string packoutcome(const Outcome& outcome);
bool unpackoutcome(const std::string& bytes, Outcome& outcome);

}  // namespace quavora
