// Placeholders until the measures land: every entry point refuses.
#include "engine/check.h"
#include "vela/measures.h"

using vengine::fail;
#define STUB(...) { return fail(VELA_EINVAL, msg, msglen, "not implemented yet"); }
extern "C" {
int32_t vela_measures(const double*, int32_t, double, const vela_measures_options*, double*, char* msg, size_t msglen) STUB()
int32_t vela_measures_pair(const double*, int32_t, const double*, int32_t, double, const vela_measures_options*, double*, int32_t*, char* msg, size_t msglen) STUB()
int32_t vela_husid(const double*, int32_t, double, int32_t, double*, double*, char* msg, size_t msglen) STUB()
int32_t vela_husid_times(const double*, int32_t, double, int32_t, int32_t, const double*, int32_t, double*, char* msg, size_t msglen) STUB()
int32_t vela_significant_duration(const double*, int32_t, double, int32_t, int32_t, double, double, double*, char* msg, size_t msglen) STUB()
int32_t vela_cav(const double*, int32_t, double, int32_t, double*, char* msg, size_t msglen) STUB()
int32_t vela_cav_above(const double*, int32_t, double, double, double*, char* msg, size_t msglen) STUB()
int32_t vela_cav_std(const double*, int32_t, double, int32_t, double, double*, char* msg, size_t msglen) STUB()
int32_t vela_bracketed_duration(const double*, int32_t, double, double, int32_t, double*, char* msg, size_t msglen) STUB()
int32_t vela_spectrum_intensity(const double*, int32_t, double, const vela_measures_options*, double*, double*, char* msg, size_t msglen) STUB()
int32_t vela_history_length(const vela_history_request*, int32_t*, int32_t*, char* msg, size_t msglen) STUB()
int32_t vela_history(const vela_history_request*, int32_t, double*, double*, double*, double*, double*, double*, int32_t*, int32_t*, char* msg, size_t msglen) STUB()
}
