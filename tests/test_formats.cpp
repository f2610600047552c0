// The readers of ESM/ITACA ASCII, GeoNet V1A/V2A, SAC, miniSEED (with
// StationXML), PEER VT2/DT2 and gzip: small files made here, each format's
// header checks and refusals (with their line or byte offset), and every
// real file of the shared data read by `vela info` and `vela spectrum`.
#include <gtest/gtest.h>
#include <libmseed.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "flatfile/flatfile.h"
#include "input/records.h"
#include "run_program.h"

namespace {

// Both paths rest on macros that the build supplies. VELA_SHARED_DATA must expand to a string
// literal, because it is joined to "/formats/" by literal concatenation.
const std::string vela_exe = VELA_EXE;
const std::string formats_dir = VELA_SHARED_DATA "/formats/";

// Comparing bit patterns asks for the very same double: no tolerance, and 0.0 and -0.0 count as
// different. The readers' values, intervals and corner frequencies are held to this.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// A scratch folder per test, removed at the end.
struct scratch {
    // Path of the folder without a trailing slash, so callers join names with "/".
    std::string dir;
    scratch() {
        // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/vela_formats_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    // Removal goes one level deep: the entries are unlinked, then the folder itself goes. rmdir
    // succeeds only on an empty folder, so tests keep their files directly in dir and make no
    // subfolders.
    ~scratch() {
        DIR* d = opendir(dir.c_str());
        if (d) {
            // readdir also lists "." and "..", which are passed over; the others are joined to dir
            // because d_name is the bare name.
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir.c_str());
    }
    // Writes the bytes as they are and returns the full path, ready to pass to the program. The
    // length comes from size(), so the zero bytes in SAC, miniSEED and gzip content don't end the
    // file early.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = dir + "/" + name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
};

// Runs the built program as a user would and hands back its exit status and its two output
// streams; tests check status first and print err when it is wrong.
vtest::run_result vela(const std::vector<std::string>& args) { return vtest::run(vela_exe, args, ""); }

// ---- gzip ---------------------------------------------------------------

std::string gzip(const std::string& text) {
    // Zeroing the stream leaves its allocator pointers null, which makes zlib use its own
    // allocation functions.
    z_stream z{};
    // Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer; without it the result would
    // be a zlib stream, which is another wrapper.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size a single-call compression can need, so the one deflate
    // call with Z_FINISH below can write the whole stream without a loop.
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to what was written. Left-over zeros
    // would otherwise look like bytes after the end of the compressed data.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Six samples on two lines, matching NPTS. The last, -6E-1, is in exponent form, and the numbers
// have no leading zero, so the text also tries the number reader.
const std::string at2_text =
    "PEER NGA STRONG MOTION DATABASE RECORD\nTEST 1999, STATION, 090\n"
    "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    6, DT=   .0100 SEC\n  .1  -.2  .3  .4  .5\n  -6E-1\n";

// Parses the same text plain and compressed and compares the samples bit by bit. Detection must
// look through the compression and name the inner format, while the record's gzip flag keeps the
// fact that it was packed.
TEST(Gzip, AnAt2ReadsAsItsContent) {
    const vprep::parsed plain = vprep::parse(at2_text);
    const vprep::parsed packed = vprep::parse(gzip(at2_text));
    ASSERT_TRUE(plain.rec && packed.rec) << packed.error.what;
    EXPECT_EQ(vprep::detect(gzip(at2_text)), vprep::format::at2);
    EXPECT_TRUE(packed.rec->gzip);
    ASSERT_EQ(packed.rec->samples.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(bits(packed.rec->samples[i].value), bits(plain.rec->samples[i].value)) << i;
    // Two members, as `cat a.gz b.gz` makes, are one content.
    const vprep::parsed two = vprep::parse(gzip(at2_text.substr(0, 50)) + gzip(at2_text.substr(50)));
    ASSERT_TRUE(two.rec) << two.error.what;
    EXPECT_EQ(two.rec->samples.size(), 6u);
}

// The loader's parse keeps the values and no copy of the input: the same
// bits as parse, plain or compressed, and no text to point into the freed
// input.
TEST(Gzip, ValuesOnlyParseKeepsTheValuesAndNoText) {
    for (const std::string& bytes : {at2_text, gzip(at2_text)}) {
        const vprep::parsed full = vprep::parse(bytes);
        // The argument is a temporary that dies at the end of this statement, so anything in the
        // result that still pointed into it would dangle in the checks below.
        vprep::parsed values = vprep::parse_values(std::string(bytes));  // its input gone when it returns
        ASSERT_TRUE(full.rec && values.rec) << values.error.what;
        ASSERT_EQ(values.rec->samples.size(), full.rec->samples.size());
        EXPECT_EQ(values.rec->gzip, full.rec->gzip);
        // The full parse can give back a sample as it was written, here ".1" and not "0.1"; the
        // values-only parse has to give an empty text for the same sample.
        EXPECT_EQ(vprep::sample_text(*full.rec, full.rec->samples[0]), ".1");
        for (std::size_t i = 0; i < full.rec->samples.size(); ++i) {
            EXPECT_EQ(bits(values.rec->samples[i].value), bits(full.rec->samples[i].value)) << i;
            EXPECT_TRUE(vprep::sample_text(*values.rec, values.rec->samples[i]).empty()) << i;
        }
    }
}

// Each case damages a good stream in its own way and looks for a fragment of the message. The
// fragments stop before the byte number, since that depends on how well zlib packed the text.
TEST(Gzip, DamageNamesTheByte) {
    const std::string z = gzip(at2_text);
    struct bad {
        const char* name;
        std::string bytes;
        vprep::problem kind;
        const char* says;
    };
    std::string flipped = z;
    // The gzip header written by zlib here is 10 bytes long, so byte 12 lies in the compressed
    // data and the damage is met while inflating, not while reading the header.
    flipped[12] = static_cast<char>(flipped[12] ^ 0x55);
    const bad cases[] = {
        {"cut short", z.substr(0, z.size() / 2), vprep::problem::truncated, "gzip: the compressed data ends early, at byte"},
        {"damaged", flipped, vprep::problem::bad_value, "gzip: damaged compressed data near byte"},
        {"trailing bytes", z + "xyz", vprep::problem::bad_value, "gzip: bytes after the end of the compressed data at byte"},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse(c.bytes);
        ASSERT_FALSE(p.rec) << c.name;
        EXPECT_NE(p.error.what.find(c.says), std::string::npos) << c.name << ": " << p.error.what;
    }
    // A limit stops inflation of what would grow without end.
    std::string out;
    // The content is 100000 letters and the limit 1000. gunzip returns a value that tests true
    // when it stops at the limit, and out holds the 1000 bytes up to it, not a byte more.
    const auto f = vprep::gunzip(gzip(std::string(100000, 'a')), out, 1000);
    ASSERT_TRUE(f);
    EXPECT_EQ(out.size(), 1000u);
}

TEST(Gzip, TheCommandReadsCompressedFiles) {
    scratch s;
    const std::string plain = s.write("r.at2", at2_text), packed = s.write("r.at2.gz", gzip(at2_text));
    const auto a = vela({"info", plain}), b = vela({"info", packed});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    std::string b_out = b.out;
    // The info row carries the path as given, so the compressed file's path is swapped for the
    // plain one before the outputs are compared whole. A path absent from the output would make
    // replace throw, since find would return npos.
    b_out.replace(b_out.find(packed), packed.size(), plain);
    EXPECT_EQ(a.out, b_out) << "only the path differs";
    // Plain text compressed too.
    const auto c = vela({"info", "--dt", "0.01", "--input-units", "g", s.write("p.txt.gz", gzip("0.1\n0.2\n-0.3\n"))});
    ASSERT_EQ(c.status, 0) << c.err;
}

// ---- ESM ----------------------------------------------------------------

std::string esm_file(const std::string& pga, const std::string& t_pga, const std::string& ndata = "5") {
    return "EVENT_NAME: TEST\nNETWORK: HI\nSTATION_CODE: ARS1\nLOCATION: \nSAMPLING_INTERVAL_S: 0.010000\n"
           "NDATA: " + ndata + "\nSTREAM: HNE\nUNITS: cm/s^2\nPGA_CM/S^2: " + pga + "\nTIME_PGA_S: " + t_pga +
           "\nFILTER_TYPE: BUTTERWORTH\nLOW_CUT_FREQUENCY_HZ: 0.100\nHIGH_CUT_FREQUENCY_HZ: 30.000\n"
           "DATA_TYPE: ACCELERATION\nUSER5: \n0.000100\n-0.250000\n1.500000\n-1.499999\n0.000000\n";
}

// A consistent file must pass the peak check and give its fields from the header.
// LOW_CUT_FREQUENCY_HZ becomes highpass_hz and HIGH_CUT_FREQUENCY_HZ becomes lowpass_hz: the low
// cut is the corner of the high-pass filter, and the reverse.
TEST(Esm, HeaderAndPeakAgree) {
    const vprep::parsed p = vprep::parse(esm_file("1.500000", "0.020000"));
    ASSERT_TRUE(p.rec) << p.error.line << ": " << p.error.what;
    const vprep::record& r = *p.rec;
    EXPECT_EQ(r.fmt, vprep::format::esm);
    EXPECT_EQ(bits(r.dt), bits(0.01));
    EXPECT_EQ(r.unit, vprep::units::cm_s2);
    EXPECT_EQ(r.station, "ARS1");
    EXPECT_EQ(r.network, "HI");
    EXPECT_EQ(r.component, "HNE");
    ASSERT_TRUE(r.highpass_hz && r.lowpass_hz);
    EXPECT_EQ(bits(*r.highpass_hz), bits(0.1));
    EXPECT_EQ(bits(*r.lowpass_hz), bits(30.0));
    ASSERT_EQ(r.samples.size(), 5u);
    EXPECT_EQ(bits(r.samples[2].value), bits(1.5));
    EXPECT_EQ(vprep::detect(esm_file("1.5", "0.02")), vprep::format::esm);
}

TEST(Esm, RefusalsNameTheLine) {
    struct bad {
        const char* name;
        std::string text;
        vprep::problem kind;
        long line;
        const char* says;
    };
    const bad cases[] = {
        {"peak too large", esm_file("1.600000", "0.020000"), vprep::problem::bad_header, 9, "the header's peak acceleration"},
        {"peak at another time", esm_file("1.500000", "0.040000"), vprep::problem::bad_header, 9, "where no sample reaches it"},
        {"fewer samples", esm_file("1.5", "0.02", "6"), vprep::problem::count_mismatch, 20, "5 of the 6"},
        {"more samples", esm_file("1.5", "0.02", "4"), vprep::problem::count_mismatch, 20, "more than the 4"},
        {"no header end", "EVENT_NAME: X\nNDATA: 1\n", vprep::problem::truncated, 2, "inside the ESM header"},
    };
    for (const auto& c : cases) {
        // The format is named, so the outcome doesn't hang on detection, which the two-line header
        // may give little to go by.
        const vprep::parsed p = vprep::parse(c.text, vprep::format::esm);
        ASSERT_FALSE(p.rec) << c.name;
        EXPECT_EQ(p.error.kind, c.kind) << c.name << ": " << p.error.what;
        EXPECT_EQ(p.error.line, c.line) << c.name << ": " << p.error.what;
        EXPECT_NE(p.error.what.find(c.says), std::string::npos) << c.name << ": " << p.error.what;
    }
    std::string bad_value = esm_file("1.5", "0.02");
    bad_value.replace(bad_value.find("-0.250000"), 9, "-0.25x");
    const vprep::parsed p = vprep::parse(bad_value);
    ASSERT_FALSE(p.rec);
    EXPECT_EQ(p.error.line, 17);
    EXPECT_EQ(p.error.what, "'-0.25x' is not a number");
}

// ---- GeoNet -------------------------------------------------------------

std::string fixed8(const std::vector<std::string>& cells) {
    // Lays cells out as fixed columns, right-aligned in 8 characters and ten to a line. A cell
    // must fit in 8 characters or it shifts the columns after it.
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%8s", cells[i].c_str());
        out += buf;
        // The line ends after the tenth cell or after the last one. Being one condition, it gives
        // a block of exactly ten a single newline and no blank line; 13 cells make lines of ten
        // and three.
        if (i % 10 == 9 || i + 1 == cells.size()) out += "\n";
    }
    return out;
}

// One V2A component: 13 samples of acceleration, velocity and
// displacement at 0.02 s, starting 0.04 s before the peaks' zero.
std::string geonet_component(const std::string& name, const std::string& acc_peak) {
    std::string t = "Corrected accelerogram 20990101_000000_TEST_20 GNS Science\n"
                    "Site TEST      42 37 10S  173 03 13E\nnowhere\nInstrument X\nResolution\nAccelerogram\n"
                    "place\n2099 January 1\nEpicentre\nNumber of points  13    Duration 0.24 sec\n"
                    "Instrument corrected data at 0.020 sec intervals\n"
                    "Band-pass filter transition bands are .10-.25 Hz and 24.50-25.50 Hz\n"
                    "Component " + name + "  Longitudinal Accelerometer Axis\n"
                    "Acceleration:  peak " + acc_peak + " mm/s/s at    0.08 sec     rms 1.0 mm/s/s\n"
                    "Velocity:      peak   -2.00 mm/s   at    0.00 sec     rms 1.0 mm/s\n"
                    "Displacement:  peak    0.300 mm     at    0.14 sec     rms 0.1 mm\n";
    // Forty integers make four lines of ten and the sixty reals below make six, all zero but for
    // the entries set here.
    std::vector<std::string> ints(40, "0");
    // The three counts of 13 agree with the thirteen values in each of the blocks appended at the
    // end and with the count in the text header.
    ints[33] = ints[34] = ints[35] = "13";
    std::vector<std::string> reals(60, "0.");
    // The 0.04 here is the offset between the first sample and the zero of the printed peak times.
    // Changing it moves the sample that the reader looks for at each printed time.
    reals[21] = "0.04";
    reals[25] = "0.0200";
    t += fixed8(ints) + fixed8(reals);
    // The value of largest magnitude, -9.5, is at index 6. A test that changes acc_peak to another
    // magnitude makes header and samples disagree.
    std::vector<std::string> acc = {"0.1", "-0.2", "0.3", "1.0", "2.0", "-3.0", "-9.5", "4.0", "1.0", "0.0", "0.5", "-0.5", "0.2"};
    std::vector<std::string> vel(13, "0.5");
    vel[2] = "-2.00";
    std::vector<std::string> dis(13, "0.100");
    dis[9] = "0.300";
    return t + fixed8(acc) + fixed8(vel) + fixed8(dis);
}

// One file of three joined components must give three records in file order. The second prints its
// peak as 9.5 while the sample is -9.5, and still reads: the peak check compares magnitudes, not
// signs.
TEST(GeoNet, ThreeComponentsThreeRecords) {
    const std::string file =
        geonet_component("N28W", "-9.5") + geonet_component("S62W", "9.5") + geonet_component("Up", "-9.5");
    EXPECT_EQ(vprep::detect(file), vprep::format::geonet);
    const vprep::parsed p = vprep::parse(file);
    ASSERT_TRUE(p.rec) << p.error.line << ": " << p.error.what;
    ASSERT_EQ(p.count(), 3u);
    EXPECT_EQ(vprep::component_list(p), "N28W, S62W, Up");
    for (std::size_t i = 0; i < 3; ++i) {
        const vprep::record& r = p.at(i);
        EXPECT_EQ(r.unit, vprep::units::mm_s2);
        EXPECT_EQ(r.station, "TEST");
        EXPECT_EQ(bits(r.dt), bits(0.02));
        ASSERT_EQ(r.samples.size(), 13u);
        EXPECT_EQ(bits(r.samples[6].value), bits(-9.5));
        ASSERT_TRUE(r.highpass_hz && r.lowpass_hz);
        // The header gives transition bands, .10-.25 and 24.50-25.50 Hz. The record keeps their
        // inner edges, 0.25 and 24.5, the limits of the range the filter leaves whole.
        EXPECT_EQ(bits(*r.highpass_hz), bits(0.25));
        EXPECT_EQ(bits(*r.lowpass_hz), bits(24.5));
    }
    std::string why;
    // A component is found by name in any case, or by its number counted from 1, while the result
    // is an index from 0: "2" gives 1, and "up" gives 2. On a miss nothing is returned and why
    // lists what the file holds.
    EXPECT_EQ(vprep::find_component(p, "up", why), 2u);
    EXPECT_EQ(vprep::find_component(p, "2", why), 1u);
    EXPECT_FALSE(vprep::find_component(p, "E", why));
    EXPECT_EQ(why, "no component 'E' in the file: it holds N28W, S62W, Up");
}

TEST(GeoNet, PrintedPeaksMustBeTheSamples) {
    const std::string ok = geonet_component("N28W", "-9.5");
    // The unchanged text has to read first, or a refusal below could come from something other
    // than the edited figure.
    ASSERT_TRUE(vprep::parse(ok).rec);
    struct bad {
        const char* name;
        std::string from, to;
        long line;
        const char* says;
    };
    // Each case edits one printed figure. Acceleration at 0.10 s is index (0.10 + 0.04) / 0.02 =
    // 7, where the sample is 4.0; displacement at 0.20 s is index 12, where it is 0.100 and not
    // 0.300. The line numbers are those of the three peak lines, 14 to 16.
    const bad cases[] = {
        {"acceleration peak", "peak -9.5 mm/s/s", "peak -9.7 mm/s/s", 14, "peak acceleration is -9.7"},
        {"acceleration time", "at    0.08 sec", "at    0.10 sec", 14, "where no sample reaches it"},
        {"velocity peak", "peak   -2.00 mm/s ", "peak   -2.50 mm/s ", 15, "peak velocity"},
        {"displacement time", "at    0.14 sec", "at    0.20 sec", 16, "peak displacement is at"},
    };
    for (const auto& c : cases) {
        std::string t = ok;
        const std::size_t at = t.find(c.from);
        // The text to replace must be present, or the case would parse the good file and test
        // nothing.
        ASSERT_NE(at, std::string::npos) << c.name;
        t.replace(at, c.from.size(), c.to);
        const vprep::parsed p = vprep::parse(t);
        ASSERT_FALSE(p.rec) << c.name;
        EXPECT_EQ(p.error.kind, vprep::problem::bad_header) << c.name;
        EXPECT_EQ(p.error.line, c.line) << c.name << ": " << p.error.what;
        EXPECT_NE(p.error.what.find(c.says), std::string::npos) << c.name << ": " << p.error.what;
    }
    // The last block cut inside a line.
    const vprep::parsed cut = vprep::parse(ok.substr(0, ok.size() - 9));
    ASSERT_FALSE(cut.rec);
    EXPECT_EQ(cut.error.kind, vprep::problem::truncated) << cut.error.what;
}

// Row counts show how much of the file was taken: a header line plus a row per component and
// period. The whole file gives 3 lines, and one component named after "#" gives 2.
TEST(GeoNet, CommandsTakeTheFileWholeOrOneComponent) {
    scratch s;
    const std::string f = s.write("t.V2A", geonet_component("N28W", "-9.5") + geonet_component("Up", "-9.5"));
    const auto info = vela({"info", f});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 3) << info.out;
    EXPECT_NE(info.out.find(",N28W,"), std::string::npos);
    EXPECT_NE(info.out.find(",Up,"), std::string::npos);
    const auto one = vela({"spectrum", "--periods", "0.1", f + "#up"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;
    // The first column repeats the name as typed, "#up", and the component column gives the file's
    // own spelling, "Up".
    EXPECT_NE(one.out.find("#up,Up,"), std::string::npos) << one.out;
    const auto all = vela({"spectrum", "--periods", "0.1", f});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 3) << all.out;
    // A wrong component name must fail with the names that would work, not give an empty table.
    const auto none = vela({"spectrum", "--periods", "0.1", f + "#E"});
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.err.find("no component 'E' in the file: it holds N28W, Up"), std::string::npos) << none.err;
    // A pair names its components.
    const auto rotd = vela({"rotd", "--periods", "0.1", f + "#N28W", f + "#2"});
    EXPECT_EQ(rotd.status, 0) << rotd.err;
    const auto listed =
        vela({"rotd", "--periods", "0.1", "--pairs", s.write("pairs.txt", "# components of one file\n" + f + "#N28W " + f + "#2\n")});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, rotd.out) << "the same pair, on the command line or listed";
    EXPECT_NE(rotd.out.find("#N28W,N28W," + f + "#2,Up,"), std::string::npos) << rotd.out;
    // A pair needs exactly two records, so a bare name for a file of two components is refused
    // here, although spectrum takes the same name and gives both.
    const auto whole = vela({"rotd", "--periods", "0.1", f, f + "#2"});
    EXPECT_NE(whole.status, 0);
    EXPECT_NE(whole.err.find("the file holds 2 components (N28W, Up): name one as FILE#COMPONENT"), std::string::npos)
        << whole.err;
}

// ---- SAC ----------------------------------------------------------------

std::uint32_t swapped(std::uint32_t v, bool swap) { return swap ? __builtin_bswap32(v) : v; }

// A SAC file of `samples` at `delta`, in this machine's order or the other.
std::string sac_file(const std::vector<float>& samples, float delta, bool swap) {
    // The header is 158 words of 4 bytes, 632 bytes, and the samples follow directly as floats.
    // Three samples make a file of 632 + 12 = 644 bytes.
    std::string b(632 + 4 * samples.size(), '\0');
    // Writes one 4-byte word by its index, in the chosen byte order. Floats come in as their bit
    // patterns, so one path serves both the float and the integer words.
    auto put = [&](std::size_t word, std::uint32_t v) {
        v = swapped(v, swap);
        std::memcpy(&b[word * 4], &v, 4);
    };
    // SAC marks an unset field with -12345, as a float in words 0 to 69, as an integer in words 70
    // to 109 and as text after that. The fill comes first, so the fields set below overwrite it
    // and the others stay unset.
    for (std::size_t w = 0; w < 70; ++w) put(w, std::bit_cast<std::uint32_t>(-12345.0f));
    for (std::size_t w = 70; w < 110; ++w) put(w, static_cast<std::uint32_t>(-12345));
    put(0, std::bit_cast<std::uint32_t>(delta));
    // Word 76 is the header version, 79 the number of samples, 85 the file type (1 is a time
    // series) and 105 the flag for even spacing. Word 86, the kind of samples, stays unset.
    put(76, 6);
    put(79, static_cast<std::uint32_t>(samples.size()));
    put(85, 1);
    put(105, 1);
    // Text fields start at byte 110 * 4 = 440. They are padded with blanks to 8 characters and are
    // the same in both byte orders, so they bypass put and its swap.
    for (std::size_t at = 440; at < 632; at += 8) std::memcpy(&b[at], "-12345  ", 8);
    std::memcpy(&b[440], "STA1    ", 8);
    std::memcpy(&b[600], "HNE     ", 8);
    std::memcpy(&b[608], "XX      ", 8);
    // Word 158 is the first after the header, 158 * 4 = 632.
    for (std::size_t i = 0; i < samples.size(); ++i) put(158 + i, std::bit_cast<std::uint32_t>(samples[i]));
    return b;
}

// Reads the same samples in both byte orders and expects equal results, so the reader has to find
// the order from the header. Location stays empty because its field holds the unset mark, which
// must not come through as text.
TEST(Sac, EitherByteOrder) {
    const std::vector<float> v = {0.5f, -1.25f, 3.0e-3f, 7.0f};
    for (const bool swap : {false, true}) {
        const std::string f = sac_file(v, 0.02f, swap);
        EXPECT_EQ(vprep::detect(f), vprep::format::sac) << swap;
        const vprep::parsed p = vprep::parse(f);
        ASSERT_TRUE(p.rec) << p.error.what;
        // The float 0.02 read as the decimal it stands for.
        EXPECT_EQ(bits(p.rec->dt), bits(0.02));
        EXPECT_EQ(p.rec->station, "STA1");
        EXPECT_EQ(p.rec->component, "HNE");
        EXPECT_EQ(p.rec->network, "XX");
        EXPECT_EQ(p.rec->location, "");
        // Nothing in this header states units, so the reader reports them as unknown and leaves
        // the choice to the caller.
        EXPECT_EQ(p.rec->unit, vprep::units::unknown);
        ASSERT_EQ(p.rec->samples.size(), v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(bits(p.rec->samples[i].value), bits(static_cast<double>(v[i])));
    }
}

TEST(Sac, RefusalsNameTheByte) {
    // Made in the swapped order, so the words patched in below must be swapped too before they are
    // copied.
    const std::string ok = sac_file({1.0f, 2.0f, 3.0f}, 0.01f, true);
    std::string idep = ok;
    const std::uint32_t vel = __builtin_bswap32(7u);
    // Word 86, byte 344, is idep, the kind of samples; 7 is SAC's code for velocity. Left unset,
    // as in sac_file, it is no ground for refusal.
    std::memcpy(&idep[86 * 4], &vel, 4);
    std::string nan = ok;
    const std::uint32_t q = __builtin_bswap32(0x7fc00000u);
    // A quiet NaN goes over the second sample, 4 bytes past the header at byte 636. The message
    // counts samples from 1 and bytes from 0.
    std::memcpy(&nan[632 + 4], &q, 4);
    struct bad {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The whole messages are compared, numbers included. The file is 632 + 3 * 4 = 644 bytes; cut
    // at 640 it holds two whole samples, and four bytes more make 648. The count npts is word 79,
    // hence byte 316.
    const bad cases[] = {
        {"header cut", ok.substr(0, 600), "SAC: 600 bytes, fewer than the 632 of the header"},
        {"samples cut", ok.substr(0, 640), "SAC: npts at byte 316 is 3, the file ends at byte 640 after 2 samples"},
        {"extra bytes", ok + "abcd", "SAC: npts 3 and the header make 644 bytes, the file has 648"},
        {"velocity", idep, "SAC: idep at byte 344 says the samples are velocity, not acceleration"},
        {"not finite", nan, "SAC: sample 2 at byte 636 is not a finite number"},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse(c.bytes, vprep::format::sac);
        ASSERT_FALSE(p.rec) << c.name;
        EXPECT_EQ(p.error.what, c.says) << c.name;
    }
}

// A SAC file without units is refused until --input-units gives them. The second part cuts a
// two-sample file at 636 bytes, one sample after the header, and checks that the command's message
// puts the file name before the reader's own text.
TEST(Sac, UnitsComeFromTheCommandLine) {
    scratch s;
    const std::string f = s.write("r.sac", sac_file({1.0f, -2.0f, 0.5f}, 0.01f, false));
    const auto none = vela({"info", f});
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.err.find("the file does not state its units: give --input-units"), std::string::npos) << none.err;
    const auto g = vela({"info", "--input-units", "m/s2", f});
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_NE(g.out.find(",sac,acceleration,STA1,HNE,3,0.01,100,"), std::string::npos) << g.out;
    const auto cut = vela({"info", "--input-units", "g", s.write("cut.sac", sac_file({1.0f, -2.0f}, 0.01f, false).substr(0, 636))});
    EXPECT_NE(cut.status, 0);
    EXPECT_NE(cut.err.find("cut.sac: SAC: npts at byte 316 is 2, the file ends at byte 636 after 1 samples"),
              std::string::npos)
        << cut.err;
}

// ---- miniSEED -----------------------------------------------------------

void collect(char* rec, int len, void* out) { static_cast<std::string*>(out)->append(rec, static_cast<std::size_t>(len)); }

// miniSEED records of `counts` from `start` (s after 2099-01-01) at `rate`,
// Steim-2 or 32-bit integers, 512 bytes a record.
std::string mseed_records(std::vector<std::int32_t> counts, double start, double rate, int encoding,
                          const char* channel = "HNE") {
    // msr_init(nullptr) allocates a fresh record header, which msr_free releases at the end.
    MSRecord* msr = msr_init(nullptr);
    std::strcpy(msr->network, "XX");
    std::strcpy(msr->station, "STA1");
    std::strcpy(msr->location, "");
    std::strcpy(msr->channel, channel);
    msr->dataquality = 'D';
    // libmseed counts time in microseconds, and the second argument is the day of the year, so 1
    // is January 1st. llround keeps a start such as 1.5 s exact, where a cast would cut off any
    // rounding error downwards.
    msr->starttime = ms_time2hptime(2099, 1, 0, 0, 0, 0) + static_cast<hptime_t>(std::llround(start * 1e6));
    msr->samprate = rate;
    msr->reclen = 512;
    msr->encoding = static_cast<int8_t>(encoding);
    // 1 asks for big-endian records, which lets a test patch header bytes at known places without
    // asking for the machine's order.
    msr->byteorder = 1;
    // The record borrows the vector's memory, so counts is taken by value and must outlive the
    // msr_pack call.
    msr->datasamples = counts.data();
    msr->numsamples = static_cast<int64_t>(counts.size());
    msr->sampletype = 'i';
    std::string out;
    int64_t packed = 0;
    // The 1 is the flush flag: it also packs the last samples when they don't fill a record.
    // Without it the end of the trace would be missing. collect is called with each finished
    // record and appends it to out.
    msr_pack(msr, collect, &out, &packed, 1, 0);
    // msr_free would free datasamples as well, and that memory belongs to the vector, so the
    // pointer is cleared first.
    msr->datasamples = nullptr;
    msr_free(&msr);
    return out;
}

std::vector<std::int32_t> ramp(std::size_t n, std::int32_t from) {
    std::vector<std::int32_t> v(n);
    // Values jump about within from - 1000 to from + 1000: from 0 they begin -1000, 916, 831. As
    // 7919 and 2001 share no factor, no value repeats within 2001 samples, so a lost or shifted
    // sample shows in a comparison.
    for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<std::int32_t>((i * 7919) % 2001) - 1000;
    return v;
}

// 700 samples at 100 per second last 7.00 s, so the second run, starting at 7.0 s, continues the
// first without a gap. Its values lie between 4000 and 6000, well away from those of the first.
TEST(MiniSeed, RecordsJoinIntoOneTrace) {
    for (const int enc : {DE_STEIM2, DE_INT32}) {
        const auto a = ramp(700, 0), b = ramp(300, 5000);
        // Two calls, the second starting where the first ends: several
        // records each.
        const std::string file = mseed_records(a, 0.0, 100.0, enc) + mseed_records(b, 7.0, 100.0, enc);
        EXPECT_EQ(vprep::detect(file), vprep::format::mseed);
        const vprep::parsed p = vprep::parse(file);
        ASSERT_TRUE(p.rec) << p.error.what;
        EXPECT_EQ(p.count(), 1u);
        const vprep::record& r = *p.rec;
        EXPECT_EQ(r.unit, vprep::units::counts);
        EXPECT_EQ(bits(r.dt), bits(0.01));
        EXPECT_EQ(r.network + "." + r.station + "." + r.location + "." + r.component, "XX.STA1..HNE");
        EXPECT_EQ(r.start, "2099-01-01T00:00:00.000000");
        ASSERT_EQ(r.samples.size(), 1000u);
        for (std::size_t i = 0; i < 1000; ++i)
            ASSERT_EQ(r.samples[i].value, static_cast<double>(i < 700 ? a[i] : b[i - 700])) << i;
        // The same records out of order are the same trace.
        const vprep::parsed swapped = vprep::parse(mseed_records(b, 7.0, 100.0, enc) + mseed_records(a, 0.0, 100.0, enc));
        ASSERT_TRUE(swapped.rec) << swapped.error.what;
        EXPECT_EQ(swapped.rec->samples.size(), 1000u);
    }
    // Two channels, two records.
    const vprep::parsed two =
        vprep::parse(mseed_records(ramp(100, 0), 0, 100, DE_STEIM2) + mseed_records(ramp(100, 0), 0, 100, DE_STEIM2, "HNZ"));
    ASSERT_TRUE(two.rec) << two.error.what;
    EXPECT_EQ(vprep::component_list(two), "HNE, HNZ");
}

// The base record covers 0 to 1.0 s and fills one 512-byte record, so what is appended starts at
// byte 512. A start at 1.5 s leaves a 0.5 s gap, reported at 1.0 s where the data stop; a start at
// 0.5 s overlaps by 0.5 s, reported at that start. The rate case begins at 1.0 s, so only the rate
// is wrong.
TEST(MiniSeed, GapsOverlapsAndDamage) {
    const std::string a = mseed_records(ramp(100, 0), 0.0, 100.0, DE_STEIM2);
    struct bad {
        const char* name;
        std::string bytes;
        const char* says;
    };
    std::string damaged = a;
    std::memset(&damaged[64], 0x7f, 32);
    // 32-bit integers, the header's count (bytes 30-31, big-endian) raised
    // past what 512 bytes hold: libmseed would read it from beyond the record.
    std::string promised = mseed_records(ramp(100, 0), 0.0, 100.0, DE_INT32);
    // 20000 is 78 * 256 + 32, so the bytes are 78 and 32. At 4 bytes a sample that would take
    // 80000 bytes, far beyond the record.
    promised[30] = static_cast<char>(20000 >> 8);
    promised[31] = static_cast<char>(20000 & 0xff);
    const bad cases[] = {
        {"gap", a + mseed_records(ramp(50, 0), 1.5, 100.0, DE_STEIM2),
         "miniSEED: XX.STA1..HNE: a gap of 0.500000 s at 2099-01-01T00:00:01.000000 (the record at byte 512)"},
        {"overlap", a + mseed_records(ramp(50, 0), 0.5, 100.0, DE_STEIM2),
         "miniSEED: XX.STA1..HNE: an overlap of 0.500000 s at 2099-01-01T00:00:00.500000 (the record at byte 512)"},
        {"cut", a + a.substr(0, 300), "miniSEED: the file ends inside the record at byte 512"},
        {"rate", a + mseed_records(ramp(50, 0), 1.0, 50.0, DE_STEIM2), "the record at byte 512 has 50 samples per second"},
        {"count beyond the record", promised,
         "miniSEED: the record at byte 0 promises 20000 samples in encoding 3, more than its 512 bytes from byte"},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse(c.bytes, vprep::format::mseed);
        ASSERT_FALSE(p.rec) << c.name;
        EXPECT_NE(p.error.what.find(c.says), std::string::npos) << c.name << ": " << p.error.what;
    }
    // Overwritten sample data may still decode to some numbers, so both outcomes are accepted
    // here. A refusal has to come as a miniSEED message.
    const vprep::parsed p = vprep::parse(damaged, vprep::format::mseed);
    if (!p.rec) {
        EXPECT_NE(p.error.what.find("miniSEED: "), std::string::npos) << p.error.what;
    }
}

// HNE has two epochs that meet in 2050, with sensitivities 1 and 400000, so the value found tells
// which epoch was chosen. The second writes its unit in capitals, to be read like the first. HHE
// measures velocity and is there to be refused.
const char* station_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.1">
 <Network code="XX">
  <Station code="STA1">
   <Channel code="HNE" locationCode="" startDate="2000-01-01T00:00:00" endDate="2050-01-01T00:00:00">
    <Response><InstrumentSensitivity><Value>1</Value><InputUnits><Name>m/s**2</Name></InputUnits></InstrumentSensitivity></Response>
   </Channel>
   <Channel code="HNE" locationCode="" startDate="2050-01-01T00:00:00">
    <Response><InstrumentSensitivity><Value>400000</Value><InputUnits><Name>M/S**2</Name></InputUnits></InstrumentSensitivity></Response>
   </Channel>
   <Channel code="HHE" locationCode="" startDate="2050-01-01T00:00:00">
    <Response><InstrumentSensitivity><Value>6e8</Value><InputUnits><Name>m/s</Name></InputUnits></InstrumentSensitivity></Response>
   </Channel>
  </Station>
 </Network>
</FDSNStationXML>
)";

// First the lookup is tried on its own, then the command without and with a StationXML beside the
// file. The order counts: the refusals need the folder to hold no XML yet, so that file is written
// only after them.
TEST(MiniSeed, SensitivityFromStationXmlOrScale) {
    vprep::record r;
    r.network = "XX";
    r.station = "STA1";
    r.component = "HNE";
    r.start = "2099-01-01T00:00:00.000000";
    std::string why;
    const auto s = vprep::stationxml_sensitivity(station_xml, r, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->counts_per_unit, 400000.0) << "the epoch that holds the record's time";
    EXPECT_EQ(s->unit, vprep::units::m_s2);
    r.component = "HHE";
    EXPECT_FALSE(vprep::stationxml_sensitivity(station_xml, r, why));
    EXPECT_EQ(why, "StationXML: channel XX.STA1..HHE measures m/s, not acceleration");
    r.component = "HNZ";
    EXPECT_FALSE(vprep::stationxml_sensitivity(station_xml, r, why));
    EXPECT_EQ(why, "StationXML: no channel XX.STA1..HNZ at 2099-01-01T00:00:00.000000");
    EXPECT_FALSE(vprep::stationxml_sensitivity("<not xml", r, why));
    // rfind with position 0 matches at the start alone, so this is a prefix check; the rest of the
    // message is left open.
    EXPECT_EQ(why.rfind("StationXML: not well-formed XML", 0), 0u) << why;

    scratch d;
    const auto counts = ramp(200, 0);
    const std::string f = d.write("XX.STA1..HNE.mseed", mseed_records(counts, 0.0, 100.0, DE_STEIM2));
    // Counts have no physical size by themselves, so the command refuses them until a scale or a
    // StationXML is there.
    const auto bare = vela({"info", f});
    EXPECT_NE(bare.status, 0);
    EXPECT_NE(bare.err.find("the file holds counts: give --scale"), std::string::npos) << bare.err;
    const auto scaled = vela({"spectrum", "--periods", "0.1", "--scale", "2.5e-6", "--input-units", "m/s2", f});
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    const auto no_units = vela({"info", "--scale", "2.5e-6", f});
    EXPECT_NE(no_units.err.find("--scale needs --input-units"), std::string::npos) << no_units.err;
    // The reader looks beside the data file for a name made of network and station. From here on
    // the same file that was refused above converts without options.
    d.write("XX.STA1.xml", station_xml);
    const vprep::parsed p = vprep::parse_file(f);
    ASSERT_TRUE(p.rec) << p.error.what;
    EXPECT_EQ(p.rec->unit, vprep::units::m_s2);
    EXPECT_EQ(p.rec->count_scale, "1/400000 m/s^2 (XX.STA1.xml)");
    // The expected value is the count divided by 400000. Multiplying by the reciprocal could
    // differ in the last bit, and the comparison is by bits.
    for (std::size_t i = 0; i < counts.size(); ++i)
        ASSERT_EQ(bits(p.rec->samples[i].value), bits(static_cast<double>(counts[i]) / 400000.0)) << i;
    const auto by_xml = vela({"info", f});
    ASSERT_EQ(by_xml.status, 0) << by_xml.err;
    // 1.99 is the time from the first to the last of the 200 samples, 199 * 0.01 s. The 100 after
    // the unit is the factor from m/s^2 to cm/s^2.
    EXPECT_NE(by_xml.out.find(",mseed,acceleration,STA1,HNE,200,0.01,100,1.99,m/s2,100,"), std::string::npos)
        << by_xml.out;
}

// ---- PEER VT2 / DT2 -----------------------------------------------------

TEST(PeerMotion, ReadToLookAtNeverAsAcceleration) {
    // PEER velocity and displacement files differ from an AT2 in their third line, so the reader
    // must take the quantity from there. They can be parsed and shown by info, but a command that
    // needs acceleration must refuse them.
    const std::string vt2 = "PEER NGA STRONG MOTION DATABASE RECORD\nTEST 1999, STATION, 090\n"
                            "VELOCITY TIME SERIES IN UNITS OF CM/SEC\nNPTS=    4, DT=   .0100 SEC\n  1.0  -3.5  2.0  0.5\n";
    std::string dt2 = vt2;
    // The displacement text is the same file with the quantity and its unit replaced, so whatever
    // differs in the results comes from those words.
    dt2.replace(dt2.find("VELOCITY"), 8, "DISPLACEMENT");
    dt2.replace(dt2.find("CM/SEC"), 6, "CM");
    EXPECT_EQ(vprep::detect(vt2), vprep::format::vt2);
    EXPECT_EQ(vprep::detect(dt2), vprep::format::dt2);
    const vprep::parsed v = vprep::parse(vt2), d = vprep::parse(dt2);
    ASSERT_TRUE(v.rec && d.rec);
    EXPECT_EQ(v.rec->kind, vprep::quantity::velocity);
    EXPECT_EQ(v.rec->unit, vprep::units::cm_s);
    EXPECT_EQ(d.rec->kind, vprep::quantity::displacement);
    EXPECT_EQ(d.rec->unit, vprep::units::cm);
    const vprep::parsed as_at2 = vprep::parse(vt2, vprep::format::at2);
    ASSERT_FALSE(as_at2.rec);
    EXPECT_EQ(as_at2.error.line, 3);
    EXPECT_EQ(as_at2.error.what, "the record is a velocity time series, not acceleration: read it as PEER VT2");

    scratch s;
    const std::string fv = s.write("r.VT2", vt2), fd = s.write("r.DT2", dt2);
    const auto info = vela({"info", fv, fd});
    ASSERT_EQ(info.status, 0) << info.err;
    // The peak is a magnitude, 3.5 for the sample -3.5 at 0.01 s, and 0.03 is 3 * 0.01 s. The
    // velocity row has its peak two columns before that of the displacement row, so each lands
    // under its own heading and the acceleration columns stay empty.
    EXPECT_NE(info.out.find(fv + ",vt2,velocity,STATION,090,4,0.01,100,0.03,cm/s,,,,,,,3.5,0.01,,"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(fd + ",dt2,displacement,STATION,090,4,0.01,100,0.03,cm,,,,,,,,,3.5,0.01,"),
              std::string::npos)
        << info.out;
    const auto spectrum = vela({"spectrum", "--periods", "1", fv});
    EXPECT_NE(spectrum.status, 0);
    EXPECT_NE(spectrum.err.find("a PEER VT2 file holds velocity, not acceleration"), std::string::npos) << spectrum.err;
}

// ---- The shared real files ------------------------------------------------

struct real_file {
    const char* path;  // under formats/
    // Records that one file must give: 3 for the GeoNet files, which hold three components, and 1
    // for the others.
    std::size_t records;
    const char* extra;  // option the file needs, or ""
};
// Provenance: the data README (what each header states); counts of
// components as the files hold them.
const real_file real_files[] = {
    {"esm/HI.ARS1..HNE.D.20190728.160908.C.ACC.ASC", 1, ""},
    {"esm/HI.ARS1..HNN.D.20190728.160908.C.ACC.ASC", 1, ""},
    {"esm/HI.ARS1..HNZ.D.20190728.160908.C.ACC.ASC", 1, ""},
    {"geonet/20161113_110259_WTMC_20.V1A", 3, ""},
    {"geonet/20161113_110259_WTMC_20.V2A", 3, ""},
    {"geonet/20180212_211557_WPWS_20.V2A", 3, ""},
    {"sac/20190706031952.CJ.T001230.HNE.sac", 1, "m/s2"},
    {"sac/20190706031952.CJ.T001230.HNN.sac", 1, "m/s2"},
    {"sac/20190706031952.CJ.T001230.HNZ.sac", 1, "m/s2"},
    {"mseed/CI.MIKB..HNE.mseed", 1, ""},
    {"mseed/CI.MIKB..HNN.mseed", 1, ""},
    {"mseed/CI.MIKB..HNZ.mseed", 1, ""},
};

// Reads each listed file twice, through the library and through the program, so both paths are
// tried on real headers. Without the shared folder the test is skipped rather than failed; its
// README serves as the probe.
TEST(SharedFormats, EveryFileReadsWithItsHeaderChecks) {
    std::string probe;
    if (!vtest::read_file(formats_dir + "README.md", probe)) GTEST_SKIP() << "no shared data in " << formats_dir;
    for (const auto& f : real_files) {
        const std::string path = formats_dir + f.path;
        const vprep::parsed p = vprep::parse_file(path);
        ASSERT_TRUE(p.rec) << f.path << ": line " << p.error.line << ": " << p.error.what;
        EXPECT_EQ(p.count(), f.records) << f.path;
        for (std::size_t i = 0; i < p.count(); ++i) {
            EXPECT_FALSE(p.at(i).component.empty()) << f.path;
            EXPECT_NE(p.at(i).unit, vprep::units::counts) << f.path << ": the StationXML beside it converts";
        }
        std::vector<std::string> units;
        // The extra entry is the value that follows --input-units. The SAC files need it because
        // their units aren't stated.
        if (*f.extra) units = {"--input-units", f.extra};
        std::vector<std::string> info = {"info"}, spectrum = {"spectrum", "--periods", "0.1,1"};
        info.insert(info.end(), units.begin(), units.end());
        spectrum.insert(spectrum.end(), units.begin(), units.end());
        info.push_back(path);
        spectrum.push_back(path);
        const auto a = vela(info), b = vela(spectrum);
        ASSERT_EQ(a.status, 0) << f.path << ": " << a.err;
        ASSERT_EQ(b.status, 0) << f.path << ": " << b.err;
        // One header line plus a row per record; for spectrum, two periods give two rows per
        // record. A three-component file thus prints 4 lines and 7 lines.
        EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), static_cast<long>(f.records) + 1) << a.out;
        EXPECT_EQ(std::count(b.out.begin(), b.out.end(), '\n'), static_cast<long>(f.records) * 2 + 1) << b.out;
    }
}

// The headers' own figures, as the README lists them: ESM's PGA and its
// time, GeoNet's printed peaks (checked by the readers; here the figures
// they were checked against).
TEST(SharedFormats, HeaderFiguresAreTheSamples) {
    const vprep::parsed esm = vprep::parse_file(formats_dir + "esm/HI.ARS1..HNE.D.20190728.160908.C.ACC.ASC");
    if (!esm.rec) GTEST_SKIP() << "no shared data in " << formats_dir;
    EXPECT_EQ(esm.rec->samples.size(), 19128u);
    EXPECT_EQ(bits(esm.rec->dt), bits(0.005));
    double top = 0;
    std::size_t at = 0;
    // The strict comparison keeps the first sample that reaches the largest magnitude, so index
    // and value belong together.
    for (std::size_t i = 0; i < esm.rec->samples.size(); ++i)
        if (std::fabs(esm.rec->samples[i].value) > top) top = std::fabs(esm.rec->samples[i].value), at = i;
    EXPECT_EQ(top, 0.300022);  // PGA_CM/S^2: 0.300022
    EXPECT_EQ(at, 4134u);      // TIME_PGA_S: 20.670000 = 4134 * 0.005

    const vprep::parsed v2a = vprep::parse_file(formats_dir + "geonet/20161113_110259_WTMC_20.V2A");
    ASSERT_TRUE(v2a.rec) << v2a.error.what;
    // "Acceleration:  peak  -9733.1 mm/s/s at  44.88 sec" with the samples
    // starting 5.00 s before the header's zero.
    double lo = 0;
    // The index is used again for the second file, so it is reset along with the new minimum.
    // Starting from 0 works because the peak sought is negative.
    at = 0;
    for (std::size_t i = 0; i < v2a.rec->samples.size(); ++i)
        if (v2a.rec->samples[i].value < lo) lo = v2a.rec->samples[i].value, at = i;
    EXPECT_EQ(lo, -9733.1);
    EXPECT_EQ(at, 2494u);  // (44.88 + 5.00) / 0.02
    EXPECT_EQ(vprep::component_list(v2a), "N28W, S62W, Up");
}

// ---- The flatfile layer's loader, which every front end reads by ----------

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The sizes are compared first: std::equal with three iterators reads as many elements of b as
    // a has, and would run past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
               return bits(x) == bits(y);
           });
}

// Loads a two-component file whole and by name, plain and compressed. An empty component name
// takes the whole file; a name in any case, or a number from 1, takes one, whose values must equal
// those from the whole load.
TEST(LayerLoad, EveryComponentOrTheOneNamed) {
    const std::string file = geonet_component("N28W", "-9.5") + geonet_component("Up", "-9.5");
    for (const std::string& text : {file, gzip(file)}) {
        const vflat::load_options opt;
        std::vector<vflat::loaded> recs;
        vflat::load_error err;
        ASSERT_TRUE(vflat::load_text_all(text, "", "", opt, recs, err)) << err.what;
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].component, "N28W");
        EXPECT_EQ(recs[1].component, "Up");
        for (const auto& r : recs) {
            EXPECT_EQ(r.format, "geonet");
            EXPECT_EQ(r.station, "TEST");
            EXPECT_EQ(r.unit, vprep::units::mm_s2);
            // scale is the factor from the file's unit to cm/s^2, 0.1 for mm/s^2. values keeps the
            // file's numbers and acc holds them multiplied, so the sample -9.5 becomes -0.95.
            EXPECT_EQ(bits(r.scale), bits(0.1));
            ASSERT_TRUE(r.highpass_hz && r.lowpass_hz);
            EXPECT_EQ(bits(*r.highpass_hz), bits(0.25));
            EXPECT_EQ(bits(*r.lowpass_hz), bits(24.5));
            ASSERT_EQ(r.values.size(), 13u);
            ASSERT_EQ(r.acc.size(), 13u);
            for (std::size_t i = 0; i < r.acc.size(); ++i) EXPECT_EQ(bits(r.acc[i]), bits(r.values[i] * 0.1)) << i;
        }
        for (const char* name : {"up", "UP", "2"}) {
            std::vector<vflat::loaded> one;
            ASSERT_TRUE(vflat::load_text_all(text, "", name, opt, one, err)) << name << ": " << err.what;
            ASSERT_EQ(one.size(), 1u) << name;
            EXPECT_EQ(one[0].component, "Up") << name;
            EXPECT_TRUE(same_bits(one[0].acc, recs[1].acc)) << name;
        }
        vflat::loaded single;
        // load_text gives a single record, so a file of two without a name is refused with the
        // same advice as the commands print.
        EXPECT_FALSE(vflat::load_text(text, opt, single, err));
        EXPECT_EQ(err.what, "the file holds 2 components (N28W, Up): name one as FILE#COMPONENT");
        std::vector<vflat::loaded> none;
        EXPECT_FALSE(vflat::load_text_all(text, "", "E", opt, none, err));
        EXPECT_EQ(err.what, "no component 'E' in the file: it holds N28W, Up");
        EXPECT_EQ(err.kind, vprep::problem::bad_header);
    }
    vflat::load_options opt;
    std::vector<vflat::loaded> recs;
    vflat::load_error err;
    // A PEER file has a component of its own, 090, so "1" picks it and "2" is refused with that
    // name in the message.
    EXPECT_FALSE(vflat::load_text_all(at2_text, "", "2", opt, recs, err));
    EXPECT_EQ(err.what, "no component '2' in the file: it holds 090");
    ASSERT_TRUE(vflat::load_text_all(at2_text, "", "1", opt, recs, err)) << err.what;
    // With the interval and the unit supplied, the bare numbers would load. What is left to refuse
    // is the "1", as such a file has no components to name.
    opt.dt = 0.01;
    opt.unit = vprep::units::g;
    EXPECT_FALSE(vflat::load_text_all("0.1\n0.2\n", "", "1", opt, recs, err));
    EXPECT_EQ(err.what, "'#1' names a component, and the file holds one record");
    // gzip damage is the inflater's problem, by its kind.
    const std::string packed = gzip(at2_text);
    EXPECT_FALSE(vflat::load_text_all(packed.substr(0, packed.size() / 2), "", "", opt, recs, err));
    EXPECT_EQ(err.kind, vprep::problem::truncated) << err.what;
}

// Follows the same two channels through the ways to handle counts: refused without a scale,
// refused with a scale but no unit, converted with both, and left as counts when units aren't
// required. The last part converts through a StationXML found beside a file.
TEST(LayerLoad, CountsByScaleOrStationXmlOrLeftAsCounts) {
    const auto counts = ramp(200, 0);
    const std::string two = mseed_records(counts, 0.0, 100.0, DE_STEIM2, "HNE") +
                            mseed_records(counts, 0.0, 100.0, DE_STEIM2, "HNN");
    std::vector<vflat::loaded> recs;
    vflat::load_error err;
    vflat::load_options opt;
    EXPECT_FALSE(vflat::load_text_all(two, "", "", opt, recs, err));
    EXPECT_EQ(err.what.rfind("the file holds counts: give --scale (units of --input-units per count) or put the "
                             "station's StationXML ",
                             0),
              0u)
        << err.what;
    opt.scale = 2.5e-6;
    EXPECT_FALSE(vflat::load_text_all(two, "", "", opt, recs, err));
    EXPECT_EQ(err.what, "--scale needs --input-units: the unit a count is --scale of");
    opt.unit = vprep::units::m_s2;
    // With 2.5e-6 m/s^2 per count, the first count, -1000, becomes -0.0025 m/s^2 in values and
    // -0.25 cm/s^2 in acc. The two products are taken one after the other, and the checks do the
    // same so that the bits agree.
    ASSERT_TRUE(vflat::load_text_all(two, "", "", opt, recs, err)) << err.what;
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].component, "HNN");
    for (const auto& r : recs) {
        EXPECT_EQ(r.unit, vprep::units::m_s2);
        ASSERT_EQ(r.acc.size(), counts.size());
        for (std::size_t i = 0; i < counts.size(); ++i) {
            ASSERT_EQ(bits(r.values[i]), bits(static_cast<double>(counts[i]) * 2.5e-6)) << i;
            ASSERT_EQ(bits(r.acc[i]), bits(r.values[i] * 100.0)) << i;
        }
    }
    // Python reads what nothing converts as counts, and names its keywords.
    vflat::load_options py;
    py.require_units = false;
    ASSERT_TRUE(vflat::load_text_all(two, "", "HNE", py, recs, err)) << err.what;
    // recs still held two records from the load above. One is expected now, so a load replaces the
    // list and doesn't add to it.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].unit, vprep::units::counts);
    // Without a unit there is no factor to cm/s^2, so acc is left empty and the samples are in
    // values. A caller that turns require_units off must look at the unit before it uses acc.
    EXPECT_TRUE(recs[0].acc.empty());
    EXPECT_EQ(bits(recs[0].values[5]), bits(static_cast<double>(counts[5])));
    py.scale = 1.0;
    // These two texts change how the options are named in messages, so a Python caller reads about
    // units= and scale= and not about command-line flags. The rule is the same: a scale without a
    // unit is refused, even a scale of 1.
    py.units_arg = "units=";
    py.scale_arg = "scale=";
    EXPECT_FALSE(vflat::load_text_all(two, "", "", py, recs, err));
    EXPECT_EQ(err.what, "scale= needs units=: the unit a count is scale= of");

    // The StationXML beside the file converts every channel it lists.
    scratch d;
    const std::string f = d.write("XX.STA1..HNE.mseed", mseed_records(counts, 0.0, 100.0, DE_STEIM2));
    d.write("XX.STA1.xml", station_xml);
    // load_all takes a path with an optional component after "#". The part after it must be split
    // off before the folder is searched for the StationXML, so all three spellings convert alike.
    for (const std::string& name : {f, f + "#HNE", f + "#1"}) {
        ASSERT_TRUE(vflat::load_all(name, vflat::load_options(), recs, err)) << name << ": " << err.what;
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].unit, vprep::units::m_s2);
        EXPECT_EQ(recs[0].count_scale, "1/400000 m/s^2 (XX.STA1.xml)");
        EXPECT_EQ(recs[0].network, "XX");
        EXPECT_EQ(recs[0].start.rfind("2099-01-01T00:00:00", 0), 0u) << recs[0].start;
        for (std::size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(bits(recs[0].acc[i]), bits(static_cast<double>(counts[i]) / 400000.0 * 100.0)) << i;
    }
}

// The same text is refused by default and accepted with any_quantity. Code that takes acc for
// acceleration is protected by the default; a caller that sets the option has to check kind.
TEST(LayerLoad, VelocityAndDisplacementOnlyWhereAskedFor) {
    const std::string vt2 = "PEER NGA STRONG MOTION DATABASE RECORD\nTEST 1999, STATION, 090\n"
                            "VELOCITY TIME SERIES IN UNITS OF CM/SEC\n"
                            "NPTS=    4, DT=   .0100 SEC\n  1.0  -3.5  2.0  0.5\n";
    vflat::load_options opt;
    vflat::loaded rec;
    vflat::load_error err;
    EXPECT_FALSE(vflat::load_text(vt2, opt, rec, err));
    EXPECT_EQ(err.what, "a PEER VT2 file holds velocity, not acceleration: only vela info reads it");
    opt.any_quantity = true;
    ASSERT_TRUE(vflat::load_text(vt2, opt, rec, err)) << err.what;
    EXPECT_EQ(rec.kind, vprep::quantity::velocity);
    EXPECT_EQ(rec.unit, vprep::units::cm_s);
    // The velocity stays in cm/s, so the factor is 1 and acc holds the file's own numbers although
    // they aren't accelerations.
    EXPECT_EQ(rec.scale, 1.0);
    EXPECT_TRUE(same_bits(rec.acc, {1.0, -3.5, 2.0, 0.5}));
}

// Compares rows across runs: the whole file must give the rows that its components give when named
// one at a time, and the spectral value must be the one that vela spectrum prints.
TEST(GeoNet, FlatfileTakesTheFileWholeOrOneComponent) {
    scratch s;
    const std::string f = s.write("t.V2A", geonet_component("N28W", "-9.5") + geonet_component("Up", "-9.5"));
    const auto all = vela({"flatfile", "--periods", "0.1", f});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto n28w = vela({"flatfile", "--periods", "0.1", f + "#N28W"});
    const auto up = vela({"flatfile", "--periods", "0.1", f + "#2"});
    ASSERT_EQ(n28w.status, 0) << n28w.err;
    ASSERT_EQ(up.status, 0) << up.err;
    // A row per component, in the file's order, the same as each named.
    const auto rows = [](const std::string& out) { return out.substr(out.find('\n') + 1); };
    // The first column is the name as typed, with or without "#N28W", so it differs between the
    // runs. Cutting at the first comma leaves the fields that must agree, and relies on a path
    // without commas.
    const auto after_record = [](const std::string& row) { return row.substr(row.find(',')); };
    const std::string body = rows(all.out);
    ASSERT_EQ(std::count(body.begin(), body.end(), '\n'), 2) << all.out;
    // The 6 is the length of ",N28W,".
    EXPECT_EQ(body.substr(0, f.size() + 6), f + ",N28W,");
    EXPECT_EQ(after_record(body.substr(0, body.find('\n') + 1)), after_record(rows(n28w.out)));
    EXPECT_EQ(after_record(body.substr(body.find('\n') + 1)), after_record(rows(up.out)));
    EXPECT_EQ(rows(up.out).rfind(f + "#2,Up,", 0), 0u) << up.out;
    // The PSA is vela spectrum's.
    const auto sp = vela({"spectrum", "--periods", "0.1", "--substeps", "auto", f + "#2"});
    ASSERT_EQ(sp.status, 0) << sp.err;
    // With one period, PSA is the last column. The text taken still ends in a newline, which is
    // cut off below before it is searched for between commas, so that a whole field has to match
    // and not a part of a longer number.
    const std::string psa = rows(up.out).substr(rows(up.out).rfind(',') + 1);
    EXPECT_NE(sp.out.find("," + psa.substr(0, psa.size() - 1) + ","), std::string::npos) << sp.out << up.out;
    // Pairs name their components, on the command line's listing.
    const auto pairs = vela({"flatfile", "--periods", "0.1", "--pairs", s.write("p.txt", f + "#N28W," + f + "#up\n")});
    ASSERT_EQ(pairs.status, 0) << pairs.err;
    EXPECT_EQ(rows(pairs.out).rfind(f + "#N28W,N28W," + f + "#up,Up,5,", 0), 0u) << pairs.out;
    // One side of the pair is the bare file, which could mean either component, so the run fails
    // and says how to name one.
    const auto whole = vela({"flatfile", "--periods", "0.1", "--pairs", s.write("w.txt", f + "," + f + "#up\n")});
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.err.find("the file holds 2 components (N28W, Up): name one as FILE#COMPONENT"), std::string::npos)
        << whole.err;
}

}  // namespace
