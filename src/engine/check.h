// What the engine's entry points share: the message of a failure and the
// checks of a record.  Every check returns VELA_OK or the status of the
// first fault, with its message written.
#ifndef VELA_ENGINE_CHECK_H
#define VELA_ENGINE_CHECK_H

#include <cstddef>
#include <cstdint>

namespace vengine {

// Writes the message (printf format, at most msglen - 1 characters) when
// msg is not null and msglen > 0, and returns status.
[[gnu::format(printf, 4, 5)]] int32_t fail(int32_t status, char* msg, std::size_t msglen, const char* fmt,
                                           ...) noexcept;

// Clears the message of a success.
void clear(char* msg, std::size_t msglen) noexcept;

// nn >= 0, dt finite and > 0, aa not null when there are samples.
int32_t check_record(const double* aa, int32_t nn, double dt, char* msg, std::size_t msglen) noexcept;

// Every sample finite; the message gives the first that is not.
int32_t check_samples(const double* aa, int32_t nn, char* msg, std::size_t msglen) noexcept;

}  // namespace vengine

#endif
