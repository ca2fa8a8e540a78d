// Writing an output file so that nothing is lost: the bytes go to a
// temporary file beside the final name, which replaces that name only once
// it is complete and every byte reached the disk.
#pragma once

#include <memory>
#include <string>

class MidiWrite;

namespace quavora {

// "what path: reason" for the failed system call that left errno.
std::string syserror(const std::string& what, const std::string& path);

// Creates a new empty file, readable and writable by its owner only, under a
// hidden name of its own in the directory `dir`; returns a descriptor open
// for reading and writing and sets `path` to the file's name. Throws
// ConvertError when the file cannot be created.
int tempfile(const std::string& dir, std::string& path);

class SafeOutput {
 public:
  // Creates the temporary file in the directory of `final`, which must exist.
  // Throws ConvertError when `final` names the file `source` itself (the
  // input is never written) or the temporary file cannot be created.
  SafeOutput(std::string final, const char* source);
  // Removes the temporary file unless commit() has renamed it.
  ~SafeOutput();
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // Path of the temporary file to write.
  const char* temppath() const { return temp_.c_str(); }
  const std::string& finalpath() const { return final_; }
  // The directory of the final name, where the temporary files go.
  const std::string& directory() const { return dir_; }
  // Closes `writer`, which wrote this output or a piece of it, and throws
  // ConvertError when it could not hold the input exactly or could not write
  // every byte.
  void close(MidiWrite& writer) const;
  // Closes `writer` (completing its file), checks that nothing was shortened
  // and every byte was written, and renames the file over the final name;
  // throws ConvertError when any of that fails.
  void commit(std::unique_ptr<MidiWrite>& writer);

 private:
  std::string final_;
  std::string dir_;
  std::string temp_;
  bool committed_ = false;
};

}  // namespace quavora
