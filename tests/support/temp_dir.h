#pragma once
#include <string>

namespace test_support {

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes out of scope.
struct TempDir {
  TempDir();
  explicit TempDir(const std::string& parent);  // in that directory instead
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);        // "" when missing
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
std::string list_directory(const std::string& path);    // sorted names, one per line

}  // namespace test_support
