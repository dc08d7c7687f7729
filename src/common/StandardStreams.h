#pragma once

// Makes standard output safe to write the page to, whatever the web server
// handed over: a client that leaves early fails the write (exit status 1)
// instead of killing the process with SIGPIPE, and a non-blocking output
// waits for the reader instead of cutting the page at the first full pipe.
// POSIX only; on Windows it does nothing.
void prepareStandardStreams() noexcept;
