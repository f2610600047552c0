// The record formats, in one list.  Everything that names, detects or reads
// a format comes from it: the enum vprep::format, format_name, format_title,
// format_from_name, format_names (specprep's usage line and messages), the
// message for input that fits none, the order detect() tries them in, and
// the dispatch of parse().
//
// Each row is X(id, name, title, described, tried, reads):
//   id         the enumerator, and the stem of the reader's two functions,
//              detail::looks_like_<id> and detail::read_<id> (readers.h
//              declares them from this list)
//   name       what --format takes
//   title      how summaries and messages call it ("PEER AT2, 5372 samples")
//   described  how the list of readable formats calls it ("COSMOS V1/V2")
//   tried      when detect() tries it, among the rows in this order:
//                first  its signature is a line no other format writes
//                       (COSMOS's "Integer-header values follow", K-NET's
//                       "Origin Time"), so it can go before the rest
//                then   a signature that another format's free text could
//                       carry (AT2's "NPTS" on line 4), or a header shape
//                       (SMC's integer and real blocks)
//                last   loose text that many files would pass for
//   reads      what the reader takes: `lines`, the text cut into lines
//              (detail::lines), or `bytes`, the content as it is (the
//              binary formats, SAC and miniSEED); looks_like_<id> gets the
//              same kind of view of a bounded head of the content
//
// The rows are in the order people see the formats listed
// ("at2|smc|cosmos|knet|csv|..."); detection takes the `first` rows, then the
// `then` rows, then the `last` ones, each group in row order.
//
// Adding a format takes two places:
//   1. a row here;
//   2. src/input/formats/<id>.cpp defining looks_like_<id> and read_<id>
//      (CMake collects the folder's sources by itself).
// Then describe it for people in man/specprep.1 and docs/specprep.md (the
// formats beyond the American ones: docs/formats.md), and give the fuzz
// target seeds of it (fuzz/corpus/fuzz_records).
#ifndef VELA_INPUT_FORMATS_LIST_H
#define VELA_INPUT_FORMATS_LIST_H

// clang-format off
#define VPREP_FORMATS(X)                                                         \
    X(at2,    "at2",    "PEER AT2",        "PEER AT2",        then,  lines)      \
    X(smc,    "smc",    "USGS SMC",        "USGS SMC",        then,  lines)      \
    X(cosmos, "cosmos", "COSMOS",          "COSMOS V1/V2",    first, lines)      \
    X(knet,   "knet",   "K-NET ASCII",     "K-NET ASCII",     first, lines)      \
    X(csv,    "csv",    "time,value text", "time,value text", last,  lines)      \
    X(esm,    "esm",    "ESM ASCII",       "ESM/ITACA ASCII", first, lines)      \
    X(geonet, "geonet", "GeoNet",          "GeoNet V1A/V2A",  first, lines)      \
    X(sac,    "sac",    "SAC",             "SAC binary",      first, bytes)      \
    X(mseed,  "mseed",  "miniSEED",        "miniSEED",        first, bytes)      \
    X(vt2,    "vt2",    "PEER VT2",        "PEER VT2",        then,  lines)      \
    X(dt2,    "dt2",    "PEER DT2",        "PEER DT2",        then,  lines)      \
    X(vela,   "vela",   "vela processed record", "vela processed record", first, lines)
// clang-format on

#endif
