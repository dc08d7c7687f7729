#pragma once

// After start-up the program needs very little of the system: reading the
// request body from standard input, writing the page to standard output,
// memory, and ending. confineProcess() has the kernel hold it to that, so
// that a fault in the parsing of hostile input can do nothing else: any other
// system call ends the process at once (SIGSYS).
//
// Linux only (seccomp); elsewhere it does nothing. It returns whether the
// confinement is in place; when the kernel refuses, the program goes on
// unconfined, since the page matters more.
bool confineProcess() noexcept;
