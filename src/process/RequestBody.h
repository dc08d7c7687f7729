#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

// The program answers from the query string alone, but a host that sends a
// request body (a form POST) may lose the page when the body is left unread:
// it still writes the body into the pipe while the program has finished.
// So the body is read and dropped first, never more of it than the request
// declared.

// CONTENT_LENGTH as a byte count: only a plain decimal number, digits and
// nothing else, counts; a number past 64 bits reads as the largest count
// (the input ends long before). Unset, empty or anything else: no body.
[[nodiscard]] std::optional<std::uint64_t> contentLength(const char* value) noexcept;

// Whether a Transfer-Encoding list ends in "chunked" (letter case aside, and
// empty elements of the list ignored), the one coding that frames a body of
// its own: only then does a request
// without a length have a body at all (RFC 9112, 6.3).
[[nodiscard]] bool endsInChunked(const char* transferEncoding) noexcept;

// How much of the input is the body: CONTENT_LENGTH when it is a length.
// Without one, a body the client sent chunked (as curl and HTTP libraries
// stream one) is read to its end when the host says so by passing that
// header on: Debian's Apache and civetweb pass such a body without
// CONTENT_LENGTH, against CGI's rule, write it into the program's input and
// lose the page if it is left unread; they close the input after it. Any
// other Transfer-Encoding, which the client alone chose, means no body, as
// CGI has it: hosts that hand the program the client's own connection pass
// no such header, and their input is never read to an end that would not
// come. A CONTENT_LENGTH of exactly -1 is a body of unknown length, read to
// its end too: Go's convention, which a FastCGI transport such as Caddy's
// passes on, with the input ended after the body. An empty or 0 length
// stays no body.
[[nodiscard]] std::optional<std::uint64_t> requestBodyLength(const char* contentLengthValue,
                                                             const char* transferEncoding) noexcept;

// Reads and drops up to `length` bytes of `in` into `room` (`roomSize`
// bytes, at least one), a chunk at a time, stopping early at the end of
// input or on a read error. Never reads past `length`.
void discardRequestBody(std::FILE* in, std::uint64_t length, char* room,
                        std::size_t roomSize) noexcept;

// The same, into a 16 KiB chunk on the stack.
void discardRequestBody(std::FILE* in, std::uint64_t length) noexcept;
