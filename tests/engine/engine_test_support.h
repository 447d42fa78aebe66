// Captures what a component writes to a FILE* stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace engine_test {

class captured_stream {
 public:
  captured_stream() : file_(::open_memstream(&buffer_, &size_)) {}
  ~captured_stream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  captured_stream(const captured_stream&) = delete;
  captured_stream& operator=(const captured_stream&) = delete;

  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace engine_test
