#pragma once
// The allocator's settings: how the process's heap is shared and gives memory back.

// Keeps the memory a frame frees in the heap for the next frame. By default the C library
// returns the freed top of the heap (and every block of more than its growing threshold) to
// the system at once, so the next frame's driver buffers are faulted in afresh, page by page.
// Large pictures still go back when freed. Call once at start, before any thread is made.
void KeepFreedMemoryInHeap();

// Under an address-space limit, every thread shares the one heap of the process: by default
// the allocator reserves 64 MiB for each thread that allocates, and the toolkit's drawing
// threads took the room that its later threads then could not be made in. Call in main,
// before any thread is made.
void ShareOneHeapUnderLimit();
