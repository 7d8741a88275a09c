// The bytes a test program has reserved on its heap: linking the library "heapbytes" replaces
// the program's operator new and delete with ones that count every block (with the
// allocator's own rounding), so a test can read the highest count while it runs something.
// Only for programs that link it on purpose (tests/CMakeLists.txt); any thread.
#pragma once

#include <cstddef>

// The bytes reserved now.
std::size_t HeapLiveBytes();
// Starts a new peak at the bytes reserved now, and gives them.
std::size_t StartHeapPeak();
// The highest count since StartHeapPeak.
std::size_t HeapPeakBytes();
