#pragma once

namespace helper
{

// What confine takes away beyond the fixed rules.
struct Confinement {
    // Bytes the process may map (RLIMIT_AS); 0 leaves it unlimited, as the sanitizers reserve
    // terabytes of address space. Thread stacks and malloc's per-thread arenas (64 MiB reserved
    // each) count too, not only what is drawn.
    unsigned long long memory_limit = 0;
};

// Half of physical memory, kept within [1 GiB, 8 GiB]. Makes a system call, opens no file.
unsigned long long default_memory_limit();

// Confines the calling process for good: it dies with its parent, cannot open, create or
// execute anything, cannot make sockets or processes, and may only use the descriptors it holds.
// Call it while the process has one thread, before any std::thread: the file rules bind only
// the calling thread and the threads it starts afterwards. Throws std::runtime_error when a step
// that must hold fails; the kernel's file rules (Landlock) are skipped where it has none.
void confine(const Confinement &c);

} // namespace helper
