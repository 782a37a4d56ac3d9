// How the process's allocator gives memory back, set once for the whole program.
//
// glibc's malloc serves a block above its mmap threshold (128 KiB at first) with a mapping of
// its own, which goes back to the system the moment it is freed. But each time such a block is
// freed it raises the threshold to that block's size (up to 32 MiB), so later blocks of that
// size come from its heaps instead, and from a heap of their own for each thread that
// allocates them. The picture decoding threads allocate and drop blocks of a few megabytes
// (decoded photos, their scaled copies, libjpeg's and libpng's buffers) that the UI thread
// frees once they are textures; served from those heaps, the freed space mostly stays with the
// process. A fixed threshold keeps every block over 256 KiB in a mapping of its own: a page of
// 50 photos then peaks about 20 MB lower, and the process shrinks again when a page goes.
//
// The setting is global to the process and glibc reads it without a lock, so it is made at the
// very start of main, before any thread exists (and by a benchmark that measures the app's
// memory, at the start of its own main). Elsewhere than glibc it does nothing.
#pragma once

namespace vireon {

void ConfigureProcessMemory();

}  // namespace vireon
