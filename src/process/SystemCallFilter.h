#pragma once

// The program's own seccomp filter, for a process that already runs under
// one (a container runtime's profile, systemd's SystemCallFilter=): the
// kernel refuses strict mode to such a process, and a filter of the
// program's, stacked on the outer one, allows what strict mode would.
//
// Linux only. Returns false when the kernel refuses the filter, with the
// error it gave in `error`, or when the program knows no audit architecture
// for the processor it was built for (`error` EINVAL).
[[nodiscard]] bool installStrictFilter(int& error) noexcept;
