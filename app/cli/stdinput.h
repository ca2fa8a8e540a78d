// SPDX-License-Identifier: MIT
// The song on standard input (the FILE argument "-"), read to its end once:
// a pipe cannot be read twice nor positioned, and the conversions and the
// readers need both.
#pragma once

#include <string>
#include <vector>

namespace quavora {

class StandardInput {
 public:
  StandardInput() = default;
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // Reads standard input to its end (only the first time); "" when it was
  // read, else why not.
  std::string read();
  // What read() read.
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // A path that opens those bytes as a file, for the readers that open a
  // file by its name: an anonymous memory file's, made on first use. Throws
  // ConvertError when none can be made.
  const std::string& path();

 private:
  std::vector<unsigned char> bytes_;
  bool read_ = false;
  std::string why_;
  int fd_ = -1;
  std::string path_;
};

}  // namespace quavora
