// The vela processed-record text, which `vela process` writes and the
// readers read back: the one place its signature and the header keys the
// reader needs are named.
//
//   # vela processed record
//   # key: value             (one per line; the processing parameters too)
//   ...
//   value                    (one sample a line, cm/s^2, shortest decimal)
//
// The header is every line that begins with '#'; the first line is the
// signature.  The reader needs dt_s, units and samples; station and
// component are taken when present; every other key is for people and
// scripts (the processing parameters, the source file).
#ifndef VELA_INPUT_VELA_RECORD_H
#define VELA_INPUT_VELA_RECORD_H

namespace vprep::vela_record {

inline constexpr const char* signature = "# vela processed record";
inline constexpr const char* key_dt = "dt_s";
inline constexpr const char* key_units = "units";
inline constexpr const char* key_samples = "samples";
inline constexpr const char* key_station = "station";
inline constexpr const char* key_component = "component";

}  // namespace vprep::vela_record

#endif
