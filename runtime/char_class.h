#pragma once

namespace runtime {

inline constexpr int end_of_file = -1;

// Lookups in the ASCII class table; c is end_of_file or 0 to 255.
int isalnum(int c);
int isdigit(int c);
int toupper(int c);

}  // namespace runtime
