// SPDX-License-Identifier: MIT
// Writing an output file so that nothing is lost: the bytes go to a
// temporary file beside the final name, which replaces that name only once
// it is complete and every byte reached the disk.
#pragma once

#include <memory>
#include <string>
#include <vector>

class MidiWrite;

namespace quavora {

class Notifier;

// "what path: reason" for the failed system call that left errno.
std::string syserror(const std::string& what, const std::string& path);

// Where temporary files go when the system has no memory files: $TMPDIR,
// else /tmp.
std::string tempdir();

// What kind of file a mode names, for a message about a file that is not a
// regular one: "a device", "a pipe", "a socket", "a folder".
const char* filekind(unsigned mode);

// Removes the temporary file `path` unless a live writer holds it (its lock):
// for the file of a writer that died, whether or not the file was made.
void removeifstale(const std::string& path);

// Removes the temporary files in `dir` that a killed run left behind: those
// named as SafeOutput names them that no live writer holds (each writer holds
// a lock on its file while it writes). Returns how many it removed; a missing
// or unreadable folder removes none.
int removestale(const std::string& dir);

// Creates a new empty file, readable and writable by its owner only, under a
// hidden name of its own in the directory `dir`, named and locked as
// SafeOutput's temporary files are (so that removestale() leaves it alone
// while it lives); returns a descriptor open for reading and writing, which
// holds the lock, and sets `path` to the file's name. Throws ConvertError
// when the file cannot be created.
int tempfile(const std::string& dir, std::string& path);

class SafeOutput {
 public:
  // Creates the temporary file in the directory of `final`, which must exist.
  // A `final` that is a symbolic link is written at the file it points to
  // (the temporary file beside that file), so the link stays; a file that is
  // replaced keeps its permission bits. Throws ConvertError, before anything
  // is made, when `final` is a folder, exists and is no regular file (a
  // device, a pipe, a socket: "PATH: not a regular file (a device)"), lies
  // in no folder, names the file `source` itself (the input is never
  // written) or the temporary file cannot be created.
  // A `dry` output creates nothing: its writer writes to /dev/null, commit()
  // judges the writer as for a real output and renames nothing, and the
  // constructor only checks that the folder, when it exists, takes new files.
  // `notifier`, when not null, hears of the temporary file (see
  // Notifier::temporary) just before it is created and once it is gone or
  // renamed; it must outlive this object.
  SafeOutput(std::string final, const char* source, bool dry = false, Notifier* notifier = nullptr);
  // An output whose bytes are wanted in memory: written to an anonymous
  // memory file, or where the system has none to a temporary file in `dir`
  // that never outlives this object; commit() reads it back into bytes().
  // Pieces (spills) that outgrow memory go to `dir` too. A `dry` one writes
  // to /dev/null as above.
  struct Memory {
    std::string dir;
  };
  explicit SafeOutput(Memory memory, bool dry = false);
  // An output written to the open descriptor `fd` (a pipe, a terminal,
  // standard output) once it is complete: kept as an output in memory until
  // commit() copies it there, so that a failure writes nothing to `fd`.
  // `name` is what a failure calls it ("standard output").
  struct Stream {
    std::string dir;
    int fd;
    std::string name = "standard output";
  };
  explicit SafeOutput(Stream stream, bool dry = false);
  // Removes the temporary file unless commit() has renamed it.
  ~SafeOutput();
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // Path of the temporary file to write.
  const char* temppath() const { return temp_.c_str(); }
  // A writer of the temporary file, over the descriptor held open for it
  // (by its path for a dry output, which has none). May throw std::bad_alloc.
  std::unique_ptr<MidiWrite> writer() const;
  const std::string& finalpath() const { return final_; }
  // What a failure to write it names: the final path, the stream's name, or
  // "the output in memory".
  std::string name() const { return !final_.empty() ? final_ : sink_ >= 0 ? sinkname_ : "the output in memory"; }
  // After commit() of an output in memory: its bytes.
  std::vector<unsigned char>& bytes() { return bytes_; }
  // The directory of the final name, where the temporary files go.
  const std::string& directory() const { return dir_; }
  // True for an output to a stream.
  bool streamed() const { return sink_ >= 0; }
  // True for a dry output, whose pieces need no files either.
  bool dry() const { return dry_; }
  // Closes `writer`, which wrote this output or a piece of it, and throws
  // ConvertError when it could not hold the input exactly or could not write
  // every byte.
  void close(MidiWrite& writer) const;
  // Closes `writer` (completing its file), checks that nothing was shortened
  // and every byte was written, and renames the file over the final name;
  // throws ConvertError when any of that fails.
  void commit(std::unique_ptr<MidiWrite>& writer);

 private:
  // Checks what `final_` names and sets real_ and dir_ (see the constructor).
  void place();
  // Reads the whole temporary file into bytes_.
  void readback();
  // Copies the whole temporary file to sink_.
  void sendback();
  // Tells the notifier that the temporary file is gone.
  void gone();

  std::string final_;
  std::string real_;  // final_ with the symbolic links it is followed through: what is replaced
  std::string dir_;
  std::string temp_;
  int fd_ = -1;  // the temporary file, held open with its lock while it is written
  Notifier* notifier_ = nullptr;
  bool dry_ = false;
  bool committed_ = false;
  bool memory_ = false;  // kept in memory: commit() reads it back, renames nothing
  bool named_ = false;   // temp_ is a name in a folder, removed unless renamed
  int mode_ = -1;        // the permission bits of the file replaced, or -1 for a new one
  int sink_ = -1;        // a stream's descriptor, written at commit()
  std::string sinkname_;
  std::vector<unsigned char> bytes_;
};

}  // namespace quavora
