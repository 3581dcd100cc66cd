// Large blocks of memory straight from the operating system: page-aligned,
// zero-filled, and given back whole when released, so that they never leave
// holes in the heap that keep the process's memory high.
#pragma once

#include <cstddef>

namespace platform {

// The size a mapped block of at least bytes really has (whole pages).
std::size_t MappedSize(std::size_t bytes);

// A block of MappedSize(bytes) bytes, or null when there is no memory.
void* MapMemory(std::size_t bytes);

// The same, its pages taken from the system in large runs where it allows
// (fewer faults as a large buffer is first filled).
void* MapLargeMemory(std::size_t bytes);

// Gives back a block from MapMemory or MapLargeMemory; bytes as asked for there.
void UnmapMemory(void* block, std::size_t bytes);

// Gives the whole pages inside [block, block + bytes) back to the system,
// whatever memory they belong to (a mapped block, the heap's, a library's):
// what they held is lost, and they read as zeros when next touched. The parts
// of pages at either end are kept as they are.
void DropPages(void* block, std::size_t bytes);

// Gives the memory the heap holds freed back to the system, as far as it can.
void ReturnFreedHeap();

// From now on the heap keeps what the process frees for its next requests,
// blocks of images included, rather than giving it back to the system: a
// program that makes and drops pictures of the same sizes input after input
// then has the system clear fresh pages for it once, not again for every
// picture. Its peak memory stays what it was.
void KeepFreedMemory();

// The opposite for large blocks: from now on every block of 8 MiB or more
// comes from the system and goes back to it when freed, so that a program
// whose large pictures differ in size from input to input keeps no holes
// between them; smaller ones freed at the heap's top are kept, up to 64 MiB,
// for the next ones.
void ReturnLargeBlocks();

}  // namespace platform
