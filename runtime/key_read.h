#pragma once

namespace runtime {

// Waits for one key without echo and returns its code 0-255. An extended key
// yields two codes over two calls: 0x00 or 0xE0, then its scan code.
// Returns -1 when no key can be read (end of input or an error).
int key_read();

}  // namespace runtime
