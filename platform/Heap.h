#pragma once
// How the process's heap gives memory back to the system.

// Keeps the memory a frame frees in the heap for the next frame. By default the C library
// returns the freed top of the heap (and every block of more than its growing threshold) to
// the system at once, so the next frame's driver buffers are faulted in afresh, page by page.
// Large pictures still go back when freed. Call once at start, before any thread is made.
void KeepFreedMemoryInHeap();
