#pragma once

// After start-up the program needs very little of the system: reading the
// request body from standard input, writing the page to standard output, and
// ending. confineProcess() has the kernel hold it to exactly that (seccomp's
// strict mode): read, write and exit are the only system calls left, on the
// two descriptors left open, and any other call kills the process at once
// (SIGKILL). So a fault in the parsing of hostile input can do nothing else.
// A process that already runs under a seccomp filter (a container's) cannot
// enter strict mode: it gets a filter of the program's own on top, which
// allows the same calls and kills the process (SIGSYS) at any other. Where a
// filter refuses prctl, the seccomp call itself is asked.
//
// Everything the program needs later must be in place before: its memory
// (reserveRequestMemory()) and the C streams' settings. The process must
// then end through endConfinedProcess(), since the C library's exit ends in
// a call strict mode does not allow.
//
// Linux only; elsewhere it does nothing.
enum class Confinement {
    confined,
    // The kernel offers no seccomp (built without it), or an emulator such
    // as qemu-user refuses it: the program goes on unconfined, since the
    // page matters more.
    notOffered,
    // Anything else: refused confinement (any answer but "no seccomp
    // here"), or a descriptor that may still be open. The request must not
    // be answered: the process may be confined all the same (a descriptor
    // that could not be closed never keeps the confinement out), so it ends
    // through endConfinedProcess(), having written nothing.
    failed,
};

[[nodiscard]] Confinement confineProcess() noexcept;

// Ends the process with `status` by the one way out strict mode leaves
// (on Linux the exit call alone, which serves confined or not).
[[noreturn]] void endConfinedProcess(int status) noexcept;
