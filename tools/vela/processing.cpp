#include "processing.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <CLI/CLI.hpp>

#include "input.h"
#include "input/plain.h"
#include "options.h"

namespace vcmd {

namespace {

constexpr const char* detrend_names[] = {"none", "mean", "linear"};  // by VELA_DETREND_* value

// A strictly written number that is finite and >= 0.
bool parse_nonnegative(const char* option, const std::string& text, double& out, std::string& error) {
    if (vprep::plain::read_number(text, out) == vprep::plain::number_status::ok && out >= 0.0 && std::isfinite(out))
        return true;
    error = std::string(option) + ": '" + text + "' is not a number of at least 0";
    return false;
}

bool parse_order(const char* option, const std::string& text, int32_t& out, std::string& error) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || v < 1 || v > 32) {
        error = std::string(option) + ": '" + text + "' is not a whole number from 1 to 32";
        return false;
    }
    out = v;
    return true;
}

}  // namespace

void add_process_options(CLI::App& sub, process_args& a) {
    sub.add_option("--detrend", a.detrend, "Processing step 1: remove the mean or the least-squares line")
        ->type_name("none|mean|linear");
    sub.add_option("--taper", a.taper, "Step 2: Hann taper over fraction F of the record at each end (0 to 0.5)")
        ->type_name("F");
    sub.add_option("--pad", a.pad,
                   "Step 3: zeros at each end before filtering: auto (0.75 n / fc, a total of 1.5 n / fc) or seconds")
        ->type_name("auto|S");
    sub.add_flag("--keep-pads", a.keep_pads, "Keep the zero pads in the processed record (as PEER does)");
    sub.add_option("--highpass", a.highpass,
                   "Step 4: acausal Butterworth high-pass at this corner, Hz, or at the one the file's header states")
        ->type_name("HZ|header");
    sub.add_option("--lowpass", a.lowpass,
                   "Step 4: acausal Butterworth low-pass at this corner, Hz, or at the one the file's header states")
        ->type_name("HZ|header");
    sub.add_option("--order", a.order, "Order n per pass of both filters (default 4)")->type_name("N");
    sub.add_option("--hp-order", a.hp_order, "Order of the high-pass alone")->type_name("N");
    sub.add_option("--lp-order", a.lp_order, "Order of the low-pass alone")->type_name("N");
    sub.add_flag("--causal", a.causal, "Filter forward only (npass 1) instead of forward and backward");
    sub.add_flag("--baseline", a.baseline,
                 "Step 5: subtract the second derivative of an order-6 polynomial fitted to the displacement");
    sub.add_option("--luf-factor", a.luf_factor,
                   "Lowest usable frequency = F x the high-pass corner (default 1.25)")
        ->type_name("F");
    sub.add_flag("--mask-unusable", a.mask, "Leave spectral values of periods above 1 / LUF empty");
}

bool resolve(const process_args& a, process_plan& out, std::string& error) {
    vela_process_options& o = out.opt;
    vela_process_defaults(&o);
    if (!a.detrend.empty()) {
        bool known = false;
        for (int32_t i = 0; i < 3; ++i)
            if (a.detrend == detrend_names[i]) {
                o.detrend = i;
                known = true;
            }
        if (!known) {
            error = "--detrend: '" + a.detrend + "' is not none, mean or linear";
            return false;
        }
    }
    if (!a.taper.empty() && !parse_nonnegative("--taper", a.taper, o.taper, error)) return false;
    if (!a.pad.empty() && a.pad != "auto") {
        if (!parse_nonnegative("--pad", a.pad, o.pad_s, error)) return false;
    }
    o.keep_pads = a.keep_pads ? 1 : 0;
    out.hp_header = a.highpass == "header";
    out.lp_header = a.lowpass == "header";
    if (!a.highpass.empty() && !out.hp_header && !parse_positive("--highpass", a.highpass, o.hp_hz, error))
        return false;
    if (!a.lowpass.empty() && !out.lp_header && !parse_positive("--lowpass", a.lowpass, o.lp_hz, error)) return false;
    if (!a.order.empty()) {
        if (!parse_order("--order", a.order, o.hp_order, error)) return false;
        o.lp_order = o.hp_order;
    }
    if (!a.hp_order.empty() && !parse_order("--hp-order", a.hp_order, o.hp_order, error)) return false;
    if (!a.lp_order.empty() && !parse_order("--lp-order", a.lp_order, o.lp_order, error)) return false;
    o.causal = a.causal ? 1 : 0;
    o.baseline = a.baseline ? 1 : 0;
    if (!a.luf_factor.empty() && !parse_positive("--luf-factor", a.luf_factor, o.luf_factor, error)) return false;
    out.mask = a.mask;
    out.any = o.detrend != VELA_DETREND_NONE || o.taper > 0.0 || o.hp_hz > 0.0 || o.lp_hz > 0.0 || o.baseline ||
              out.hp_header || out.lp_header;
    if (out.mask && !(o.hp_hz > 0.0) && !out.hp_header) {
        error = "--mask-unusable needs --highpass: the usable periods follow from its corner";
        return false;
    }
    // The checks that need no record (corners against each other, the
    // taper's range) are the library's; the step is known only per record.
    if (!(o.taper <= 0.5)) {
        error = "--taper " + a.taper + " is above 0.5 (a fraction at each end)";
        return false;
    }
    if (o.hp_hz > 0.0 && o.lp_hz > 0.0 && !(o.hp_hz < o.lp_hz)) {
        error = "--highpass " + a.highpass + " Hz is not below --lowpass " + a.lowpass + " Hz";
        return false;
    }
    return true;
}

const std::vector<std::string> process_columns(std::begin(vflat::process_columns), std::end(vflat::process_columns));

void add_process_cells(const vela_process_report& r, std::vector<cell>& cells) { vflat::process_cells(r, cells); }

bool unusable(const vela_process_report& rep, double t) { return vflat::unusable(rep, t); }

std::string process_header(const vela_process_report& r) {
    std::string h;
    const auto line = [&](const char* key, const std::string& value) {
        h += "# ";
        h += key;
        h += ": ";
        h += value;
        h += '\n';
    };
    const auto num = [](double v) { return shortest(v); };
    line("detrend", detrend_names[r.detrend]);
    line("mean", num(r.mean));
    line("slope", num(r.slope));
    line("taper", num(r.taper));
    line("taper_samples", num(r.taper_samples));
    line("npad", num(r.npad));
    line("keep_pads", r.keep_pads ? "yes" : "no");
    line("hp_hz", num(r.hp_hz));
    line("hp_order", num(r.hp_order));
    line("lp_hz", num(r.lp_hz));
    line("lp_order", num(r.lp_order));
    line("npass", num(r.npass));
    line("nroll", num(r.nroll));
    line("baseline", r.baseline ? "yes" : "no");
    std::string c;
    for (int k = 0; k < VELA_BASELINE_TERMS; ++k) c += (k ? " " : "") + num(r.baseline_coefs[k]);
    line("baseline_c2_c6", c);
    line("luf_factor", num(r.luf_factor));
    line("luf_hz", num(r.luf_hz));
    return h;
}

}  // namespace vcmd
