#pragma once

// Makes the standard streams safe to use, whatever the web server handed
// over: a client that leaves early, or a file-size limit on an output file,
// fails the write (exit status 1) instead of killing the process with SIGPIPE
// or SIGXFSZ; a non-blocking output waits for the reader instead of cutting
// the page at the first full pipe, and a non-blocking input waits for the
// rest of a body still on its way instead of taking the pause for its end.
// POSIX only; on Windows it does nothing.
void prepareStandardStreams() noexcept;
