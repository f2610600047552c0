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

// nn >= 0, dt as check_dt, aa not null when there are samples.
int32_t check_record(const double* aa, int32_t nn, double dt, char* msg, std::size_t msglen) noexcept;

// dt finite and within VELA_DT_MIN .. VELA_DT_MAX.
int32_t check_dt(double dt, char* msg, std::size_t msglen) noexcept;

// At least one period, not null, each finite and within VELA_PERIOD_MIN ..
// VELA_PERIOD_MAX.
int32_t check_periods(const double* periods, int32_t nper, char* msg, std::size_t msglen) noexcept;

// At least one damping, not null, each finite, >= 0 and < 1.
int32_t check_dampings(const double* dampings, int32_t ndamp, char* msg, std::size_t msglen) noexcept;

// The sub-step setting and the interpolation, and every period's k: within
// int32 with its fine record of nn samples, and at most VELA_SUBSTEPS_MAX.
// The periods are checked already.
int32_t check_substeps(int32_t substeps, int32_t interp, int32_t nn, double dt, const double* periods,
                       int32_t nper, char* msg, std::size_t msglen) noexcept;

// Every sample finite; the message gives the first that is not.
int32_t check_samples(const double* aa, int32_t nn, char* msg, std::size_t msglen) noexcept;

}  // namespace vengine

#endif
