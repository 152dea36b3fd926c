#pragma once
#include <string>
#include <unistd.h>

#include "runtime/platform.h"
#include "runtime/streams.h"

namespace cpu_test {

// Collects what the program prints on standard output, unbuffered as the
// program makes it, while the object lives.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    captured().clear();
    runtime::setbuf(runtime::standard_output, nullptr);
    runtime::platform::sys_write = capture_write;
  }
  ~ConsoleCapture() { runtime::platform::reset(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  const std::string& text() const { return captured(); }

 private:
  static std::string& captured() {
    static std::string text;
    return text;
  }
  static ssize_t capture_write(int handle, const void* bytes, std::size_t count) {
    if (handle != 1) return ::write(handle, bytes, count);
    captured().append(static_cast<const char*>(bytes), count);
    return static_cast<ssize_t>(count);
  }
};

}  // namespace cpu_test
