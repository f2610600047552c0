// vela fourier: smoothed Fourier amplitude spectra of records and the
// effective amplitude spectrum (EAS) of pairs of horizontals.  Each record
// or pair is one item of the batch; the library (vela_fourier of
// fourier.h) does the transform, the combination and the smoothing.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "command.h"
#include "input.h"
#include "input/plain.h"
#include "options.h"
#include "pairs.h"
#include "spectra.h"
#include "vela/fourier.h"

namespace vcmd {

namespace {

struct args {
    std::vector<std::string> files;
    std::string pairs_file;
    std::string frequencies = "nga-west2-eas";
    std::string periods;
    std::string quantities = "fas_h1,fas_h2,eas";
    std::string nfft = "pow2";
    std::string taper = "0";
    std::string bandwidth = "188.5";
    std::string cutoff = "3";
    int min_bins = VELA_KO_MIN_BINS;
    std::string units = "g";
    std::string format = "csv";
    std::string layout = "long";
    input_args input;
    batch_args batch;
};

struct nfft_entry {
    const char* name;
    int32_t rule;
};
constexpr nfft_entry nfft_rules[] = {{"pow2", VELA_NFFT_POW2}, {"n", VELA_NFFT_N}};

struct plan;
struct item_result;
struct layout_entry {
    const char* name;
    std::vector<std::string> (*columns)(const plan&);
    void (*rows)(const plan&, const item_result&, const table&, std::string&);
};

struct plan {
    std::vector<pair_paths> pairs;  // h2 empty for single records
    bool pair = false;
    std::vector<double> freqs;    // Hz, as the library takes them
    std::vector<double> periods;  // s, when the table is by period (freqs[i] = 1 / periods[i])
    std::vector<int32_t> wanted;  // quantities, in the library's order
    std::vector<int32_t> wide;    // the first place of each distinct frequency
    std::vector<std::string> labels;  // of the wide columns by frequency, one per entry of wide
    vela_fourier_request req{};     // everything but the samples
    const accel_unit* unit = nullptr;
    const layout_entry* layout = nullptr;
    const format_entry* format = nullptr;
};

struct item_result {
    std::string r1, c1, r2, c2;
    std::vector<double> values[VELA_FOURIER_NQUANTITIES];
    std::vector<int32_t> bins;
    int32_t nfft = 0;
    double df = 0.0;
};

// A FAS is the output unit times s: the layer names its columns
// (fas_g_s, eas_cm_s, eas_g_s_T0.010).
std::string column(const plan& s, int32_t q) {
    return vflat::column_name(vela_fourier_quantity_name(q, s.pair ? 0 : 1), dim::fourier, *s.unit);
}

std::vector<std::string> item_columns(const plan& s) {
    if (s.pair) return {"record_h1", "component_h1", "record_h2", "component_h2", "nfft", "df_hz"};
    return {"record", "component", "nfft", "df_hz"};
}

void item_cells(const plan& s, const item_result& r, std::vector<cell>& cells) {
    if (s.pair)
        cells = {r.r1, r.c1, r.r2, r.c2};
    else
        cells = {r.r1, r.c1};
    cells.insert(cells.end(), {static_cast<double>(r.nfft), r.df});
}

// A value as printed: the acceleration unit divided out once.
double shown(const plan& s, double v) { return in_unit(v, dim::fourier, *s.unit); }

// Layout "long": a row per record (or pair) and frequency.
std::vector<std::string> long_columns(const plan& s) {
    std::vector<std::string> c = item_columns(s);
    c.emplace_back("frequency_hz");
    if (!s.periods.empty()) c.emplace_back("period_s");
    c.emplace_back("bins");
    for (const int32_t q : s.wanted) c.push_back(column(s, q));
    return c;
}

void long_rows(const plan& s, const item_result& r, const table& t, std::string& body) {
    std::vector<cell> cells;
    for (std::size_t i = 0; i < s.freqs.size(); ++i) {
        item_cells(s, r, cells);
        cells.emplace_back(s.freqs[i]);
        if (!s.periods.empty()) cells.emplace_back(s.periods[i]);
        cells.emplace_back(static_cast<double>(r.bins[i]));
        for (const int32_t q : s.wanted) cells.emplace_back(shown(s, r.values[q][i]));
        t.add_row(body, cells);
    }
}

// Layout "wide": a row per record (or pair), a column per quantity and
// distinct frequency (eas_g_s_f1.023) or period (eas_g_s_T0.010).
std::vector<std::string> wide_columns(const plan& s) {
    std::vector<std::string> c = item_columns(s);
    for (const int32_t q : s.wanted) {
        if (!s.periods.empty()) {
            for (const int32_t i : s.wide)
                c.push_back(vflat::column_name(vela_fourier_quantity_name(q, s.pair ? 0 : 1), dim::fourier, *s.unit,
                                               s.periods[static_cast<std::size_t>(i)]));
        } else {
            for (const auto& l : s.labels)
                c.push_back(vflat::column_name(vela_fourier_quantity_name(q, s.pair ? 0 : 1), dim::fourier, *s.unit, l));
        }
    }
    return c;
}

void wide_rows(const plan& s, const item_result& r, const table& t, std::string& body) {
    std::vector<cell> cells;
    item_cells(s, r, cells);
    for (const int32_t q : s.wanted)
        for (const int32_t i : s.wide) cells.emplace_back(shown(s, r.values[q][static_cast<std::size_t>(i)]));
    t.add_row(body, cells);
}

constexpr layout_entry layouts[] = {{"long", long_columns, long_rows}, {"wide", wide_columns, wide_rows}};

bool parse_quantities(const std::string& list, bool pair, std::vector<int32_t>& out, std::string& error) {
    out.clear();
    std::vector<bool> seen(VELA_FOURIER_NQUANTITIES, false);
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item(trim(std::string_view(list).substr(start, comma == std::string::npos ? comma : comma - start)));
        int32_t q = 0;
        while (q < VELA_FOURIER_NQUANTITIES && item != vela_fourier_quantity_name(q, 0)) ++q;
        if (q == VELA_FOURIER_NQUANTITIES) {
            std::string names;
            for (int32_t k = 0; k < VELA_FOURIER_NQUANTITIES; ++k)
                names += (k ? ", " : "") + std::string(vela_fourier_quantity_name(k, 0));
            error = "--quantities: '" + item + "' is not one of " + names;
            return false;
        }
        if (seen[static_cast<std::size_t>(q)]) {
            error = "--quantities: '" + item + "' is given twice";
            return false;
        }
        seen[static_cast<std::size_t>(q)] = true;
        out.push_back(q);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A single record has one spectrum: its FAS, whatever the list says.
    if (!pair) out = {VELA_FOURIER_FAS1};
    return true;
}

bool resolve(const args& a, plan& s, std::string& error) {
    if (!files_or_pairs(a.files, a.pairs_file, "give record files, or pairs of horizontals with --pairs FILE", error)) return false;
    s.pair = !a.pairs_file.empty();
    if (!a.periods.empty()) {
        if (!parse_periods(a.periods, s.periods, error)) return false;
        for (const double t : s.periods) s.freqs.push_back(1.0 / t);
    } else if (!parse_frequencies(a.frequencies, s.freqs, error)) {
        return false;
    }
    vprep::units u{};
    double taper = 0.0;
    if (!parse_quantities(a.quantities, s.pair, s.wanted, error) || !parse_units("--units", a.units, u, error))
        return false;
    // 0 in any spelling is no taper; anything else is a fraction above 0.
    if (double zero = 1.0; !(vprep::plain::read_number(a.taper, zero) == vprep::plain::number_status::ok &&
                             zero == 0.0)) {
        if (!parse_positive("--taper", a.taper, taper, error)) return false;
        if (taper > 1.0) {
            error = "--taper: '" + a.taper + "' is not a fraction of the record from 0 to 1";
            return false;
        }
    }
    s.req.bandwidth = VELA_KO_BANDWIDTH;
    s.req.cutoff = VELA_KO_NO_CUTOFF;
    if (!parse_positive("--bandwidth", a.bandwidth, s.req.bandwidth, error)) return false;
    if (a.cutoff != "none" && !parse_positive("--cutoff", a.cutoff, s.req.cutoff, error)) {
        error += " (or none)";
        return false;
    }
    if (a.min_bins < 1) {
        error = "--min-bins: " + std::to_string(a.min_bins) + " is below 1";
        return false;
    }
    if (s.pair) {
        if (!read_pairs(a.pairs_file, s.pairs, error)) return false;
    } else {
        for (const auto& f : a.files) s.pairs.push_back({f, "", ""});
    }
    for (const auto& r : nfft_rules)
        if (a.nfft == r.name) s.req.nfft_rule = r.rule;
    s.req.taper = taper;
    s.req.min_bins = a.min_bins;
    s.req.demean = a.input.demean ? 1 : 0;
    s.req.freqs = s.freqs.data();
    s.req.nfreq = static_cast<int32_t>(s.freqs.size());
    s.unit = &accel_unit_of(u);
    for (const auto& l : layouts)
        if (a.layout == l.name) s.layout = &l;
    s.format = find_format(a.format);
    s.wide = distinct_periods(s.freqs);
    std::vector<double> distinct;
    for (const int32_t i : s.wide) distinct.push_back(s.freqs[static_cast<std::size_t>(i)]);
    if (s.periods.empty()) s.labels = vflat::frequency_labels(distinct);
    return true;
}

// One record, or the two components of a pair (n samples of each used),
// into out, with what the user must hear after `notes`; false with the
// library's message.
bool add_item(const plan& s, const table& t, const std::string& who, const std::string& path1, const loaded& r1,
              const std::string& path2, const loaded* r2, std::size_t n, std::vector<std::string> notes,
              job_result& out) {
    item_result r;
    r.r1 = path1, r.c1 = r1.component;
    if (r2 != nullptr) r.r2 = path2, r.c2 = r2->component;
    vela_fourier_request req = s.req;
    req.a1 = r1.acc.data();
    req.n1 = static_cast<int32_t>(n);
    if (r2 != nullptr) {
        req.a2 = r2->acc.data();
        req.n2 = static_cast<int32_t>(n);
    }
    req.dt = r1.dt;
    vela_fourier_result res{};
    for (const int32_t q : s.wanted) {
        r.values[q].resize(s.freqs.size());
        res.values[q] = r.values[q].data();
    }
    r.bins.resize(s.freqs.size());
    res.bins = r.bins.data();
    char msg[256];
    if (vela_fourier(&req, &res, msg, sizeof msg) != VELA_OK) {
        out = failure(who + ": " + msg);
        return false;
    }
    r.nfft = res.nfft;
    r.df = res.df;
    s.layout->rows(s, r, t, out.body);
    for (auto& said : vflat::fourier_notes(res, s.req.min_bins, r1.dt)) notes.push_back(std::move(said));
    // A file of several components: one line, each part naming its own.
    for (std::size_t i = 0; i < notes.size(); ++i)
        out.note += (i ? "; " : (out.note.empty() ? "" : "; ") + who + ": ") + notes[i];
    return true;
}

// What one component holds while its spectrum is computed: its samples
// (read and, when demeaned, a copy), the padded record and its transform,
// the squared amplitudes, the smoothed cells of every quantity and the
// rows' text.  A claim against --max-memory, made before the work.
int64_t fourier_bytes(const plan& s, std::size_t nn) {
    constexpr auto d = static_cast<int64_t>(sizeof(double));
    const int64_t nfft = std::max<int64_t>(vela_fourier_nfft(static_cast<int32_t>(std::min<std::size_t>(nn, INT32_MAX)),
                                                             s.req.nfft_rule),
                                           0);
    const auto nf = static_cast<int64_t>(s.freqs.size());
    return 2 * static_cast<int64_t>(nn) * d + nfft * d + (nfft / 2 + 1) * (2 * d + 2 * d) +
           nf * (VELA_FOURIER_NQUANTITIES * d + static_cast<int64_t>(sizeof(int32_t)) + 256);
}

job_result run_one(const plan& s, const input_options& in, const table& t, const pair_paths& pp) {
    job_result out;
    load_error le;
    memory_claim mem;
    if (!s.pair) {
        // Each component of a file of several, in turn (FILE#COMPONENT: one),
        // all of them claimed at once: a claim is taken whole, so that two
        // jobs never wait on each other's rest.
        std::vector<loaded> recs;
        if (!load_all(pp.h1, in, recs, le)) return failure(message(pp.h1, le));
        int64_t bytes = 0;
        for (const loaded& rec : recs) bytes += fourier_bytes(s, rec.acc.size());
        if (std::string e = mem.take(bytes, shown_name(pp.h1)); !e.empty()) return failure(e);
        for (const loaded& rec : recs) {
            std::string who = shown_name(pp.h1);
            if (recs.size() > 1) who += " (" + rec.component + ")";
            if (rec.acc.empty()) return failure(who + ": no samples");
            if (!add_item(s, t, who, pp.h1, rec, "", nullptr, rec.acc.size(), {}, out)) return out;
        }
        return out;
    }
    const std::string who = pair_name(pp);
    loaded r1, r2;
    if (std::string e = load_pair(pp, in, r1, r2); !e.empty()) return failure(e);
    // The layer's pairing rule, as vela rotd and vela flatfile pair.
    vflat::pairing pr;
    std::string why;
    if (!vflat::pair(r1.dt, r1.acc.size(), r2.dt, r2.acc.size(), pr, why)) return failure(who + ": " + why);
    if (pr.nn == 0) return failure(who + ": no samples");
    if (std::string e = mem.take(fourier_bytes(s, r1.acc.size()) + fourier_bytes(s, r2.acc.size()), who); !e.empty())
        return failure(e);
    std::vector<std::string> notes;
    if (std::string same = same_file_note(pp); !same.empty()) notes.push_back(same);
    if (!pr.note.empty()) notes.push_back(pr.note);
    add_item(s, t, who, pp.h1, r1, pp.h2, &r2, pr.nn, std::move(notes), out);
    return out;
}

int run(const args& a) {
    plan s;
    input_options in;
    std::string error;
    if (!resolve(a, s, error) || !resolve(a.input, in, error) || !limit_input(a.batch, in, error)) {
        vio::diag(prog, "%s", error.c_str());
        return exit_usage;
    }
    // The library demeans (the same sum and division as the reader's), so
    // that Python's demean=True gives the same bits.
    in.demean = false;
    std::vector<std::string> names;
    if (s.pair) {
        if (!pair_names(s.pairs, a.batch, *s.format, names)) return exit_usage;
    } else {
        names = a.files;
    }
    const table t(s.format->fmt, s.layout->columns(s));
    const batch b{names, &t, s.format};
    return run_batch(b, a.batch, [&](std::size_t i, int32_t) { return run_one(s, in, t, s.pairs[i]); });
}

}  // namespace

std::function<int()> define_fourier(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files, "Record files, a FAS each; - reads standard input")->type_name("FILE");
    add_pairs_option(sub, a->pairs_file, "Pairs of horizontals instead");
    auto* fr = sub.add_option("-F,--frequencies", a->frequencies,
                              "Centre frequencies, Hz: nga-west2-eas, log:FMIN:FMAX:N, a comma list, or @FILE")
                   ->type_name("LIST")
                   ->capture_default_str();
    sub.add_option("-p,--periods", a->periods,
                   "Or periods, s (centre frequency 1 / T): nga-west2, long, short, log:TMIN:TMAX:N, a list, @FILE")
        ->type_name("LIST")
        ->excludes(fr);
    sub.add_option("-q,--quantities", a->quantities,
                   "Pairs: what to tabulate, comma separated: fas_h1, fas_h2, eas, fas_gm, fas_am")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("--nfft", a->nfft, "Transform length: pow2 (the next power of two >= n) or n")
        ->check(CLI::IsMember(names_of(nfft_rules)))
        ->capture_default_str();
    sub.add_option("--taper", a->taper, "Hann taper on this fraction of the record, half at each end (0: none)")
        ->type_name("P")
        ->capture_default_str();
    sub.add_option("-b,--bandwidth", a->bandwidth, "Konno-Ohmachi bandwidth b")
        ->type_name("B")
        ->capture_default_str();
    sub.add_option("--cutoff", a->cutoff, "Window cut-off c: zero where |log10(f / fc)| > c / b; or none")
        ->type_name("C|none")
        ->capture_default_str();
    sub.add_option("--min-bins", a->min_bins, "Fewest bins in a window for a value (else empty)")
        ->type_name("N")
        ->capture_default_str();
    sub.add_option("-u,--units", a->units, "Acceleration unit of the FAS (times s): g, cm/s2, m/s2, mm/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    add_format_option(sub, a->format);
    sub.add_option("-l,--layout", a->layout, "long: a row per frequency; wide: a row per record or pair")
        ->check(CLI::IsMember(names_of(layouts)))
        ->capture_default_str();
    add_input_options(sub, a->input);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
