// The vela processed record (input/vela_record.h): "# key: value" header
// lines after the signature, then one sample a line.
#include <string>

#include "input/formats/readers.h"
#include "input/vela_record.h"

namespace vprep::detail {

namespace {

struct header_value {
    std::string_view text;
    long line = 0;  // 0: absent
};

}  // namespace

bool looks_like_vela(const lines& ln) { return !ln.at.empty() && trim(ln.at[0]) == vela_record::signature; }

parsed read_vela(const lines& ln) {
    namespace vr = vela_record;
    if (!looks_like_vela(ln))
        return fail(problem::unknown_format, 1,
                    printf_string("not '%s', so this is not a vela processed record", vr::signature));
    header_value dt, unit, count, station, component;
    std::size_t i = 1;
    for (; i < ln.size() && !ln.at[i].empty() && ln.at[i][0] == '#'; ++i) {
        const std::string_view body = trim(ln.at[i].substr(1));
        const std::size_t colon = body.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim(body.substr(0, colon));
        const header_value v{trim(body.substr(colon + 1)), static_cast<long>(i) + 1};
        if (key == vr::key_dt) dt = v;
        else if (key == vr::key_units) unit = v;
        else if (key == vr::key_samples) count = v;
        else if (key == vr::key_station) station = v;
        else if (key == vr::key_component) component = v;
    }
    const long end_of_header = static_cast<long>(i);
    for (const auto& [v, key] : {std::pair{&dt, vr::key_dt}, {&unit, vr::key_units}, {&count, vr::key_samples}})
        if (v->line == 0)
            return fail(problem::bad_header, end_of_header, printf_string("the header has no '# %s:' line", key));

    record rec;
    rec.fmt = format::vela;
    rec.station = std::string(station.text);
    rec.component = std::string(component.text);
    const number step = read_number(dt.text);
    if (step.status != number_status::ok || !usable_step(step.value))
        return fail(problem::bad_header, dt.line,
                    printf_string("cannot read the step '%s' (seconds, above 0)", std::string(dt.text).c_str()));
    rec.dt = step.value;
    rec.unit = units_from_text(unit.text);
    if (rec.unit == units::unknown)
        return fail(problem::bad_header, unit.line,
                    printf_string("unknown units '%s'", std::string(unit.text).c_str()));
    // A record holds at least one sample, as every reader's does ("-0" is
    // no exception: fuzz finding).
    const auto n = read_integer(count.text);
    if (!n || *n < 1)
        return fail(problem::bad_header, count.line,
                    printf_string("the sample count '%s' is not a whole number above 0",
                                  std::string(count.text).c_str()));
    const auto want = static_cast<std::size_t>(*n);
    rec.samples.reserve(reserve_for(want, ln));
    for (; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        const std::string_view t = trim(ln.at[i]);
        if (t.empty()) continue;
        const number x = read_number(t);
        if (x.status != number_status::ok || x.fortran_d)
            return fail(problem::bad_value, lineno,
                        printf_string("'%s' is not a sample value", std::string(t).c_str()));
        if (const auto f = beyond_cm_s2(t, x.value, rec.unit, lineno)) return fail(*f);
        rec.samples.push_back({x.value, pack_text(t)});
    }
    if (rec.samples.size() != want)
        return fail(problem::count_mismatch, count.line,
                    printf_string("the header gives %zu samples, the file holds %zu", want, rec.samples.size()));
    if (!ln.ends_with_newline)
        return fail(problem::truncated, static_cast<long>(ln.size()),
                    printf_string("file ends in the middle of a line, at sample %zu", rec.samples.size()));
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
