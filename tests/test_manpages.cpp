// The manual pages against the programs: each program's usage line is its
// SYNOPSIS, every exit status the EXIT STATUS table lists is one the program
// gives (and no other), and the pages format without a warning.  For
// specfloat and specfixed the usage line and the statuses are those of
// their case tables, whose every row test_specfloat and test_specfixed run.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "program_cases.h"
#include "run_program.h"
#include "spawn_helper.h"
#include "vela/measures.h"

namespace {

const std::string man_dir = VELA_SOURCE_DIR "/man/";
const std::string example = VELA_SOURCE_DIR "/examples/synthetic_100sps.txt";

std::string page(const std::string& name) {
    std::string text;
    EXPECT_TRUE(vtest::read_file(man_dir + name + ".1", text)) << name;
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::size_t p = 0;
    for (std::size_t q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) v.push_back(text.substr(p, q - p));
    if (p < text.size()) v.push_back(text.substr(p));
    return v;
}

// The source lines of one section, from its .SH to the next.
std::vector<std::string> section(const std::string& text, const std::string& title) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& l : lines_of(text)) {
        if (l.rfind(".SH", 0) == 0) {
            std::string t = l.substr(3);
            while (!t.empty() && (t.front() == ' ' || t.front() == '"')) t.erase(0, 1);
            while (!t.empty() && (t.back() == ' ' || t.back() == '"')) t.pop_back();
            in = t == title;
            continue;
        }
        if (in) out.push_back(l);
    }
    return out;
}

// Macro arguments as troff splits them: by blanks, "..." keeping blanks.
std::vector<std::string> macro_args(const std::string& s) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i == s.size()) break;
        std::string a;
        if (s[i] == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) a += s[i];
            ++i;
        } else {
            for (; i < s.size() && s[i] != ' '; ++i) a += s[i];
        }
        args.push_back(a);
    }
    return args;
}

// The escapes a synopsis uses, as they print.
std::string unescape(const std::string& s) {
    std::string o;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            o += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == '-') o += '-';
        else if (c == 'e') o += '\\';
        else if (c == ' ' || c == '~') o += ' ';
        else if (c == 'f' && i + 1 < s.size()) ++i;  // font change
        else if (c == '&' || c == '|' || c == '^') {
        } else {
            o += '\\';
            o += c;
        }
    }
    return o;
}

std::string squeeze(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!o.empty() && o.back() != ' ') o += ' ';
        } else {
            o += c;
        }
    }
    while (!o.empty() && o.back() == ' ') o.pop_back();
    return o;
}

// The SYNOPSIS as text: .B and .I join their arguments with spaces, the
// alternating-font macros join them with nothing, and the lines are filled.
std::string synopsis_text(const std::string& text) {
    std::string filled;
    for (const auto& l : section(text, "SYNOPSIS")) {
        std::string piece;
        if (!l.empty() && l[0] == '.') {
            const std::size_t sp = l.find(' ');
            const std::string m = l.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
            const std::vector<std::string> args = macro_args(sp == std::string::npos ? "" : l.substr(sp + 1));
            const bool alternating = m.size() == 2 && std::string("BIR").find(m[0]) != std::string::npos &&
                                     std::string("BIR").find(m[1]) != std::string::npos;
            for (std::size_t k = 0; k < args.size(); ++k) {
                if (m == "B" || m == "I") piece += (k ? " " : "") + args[k];
                else if (alternating) piece += args[k];
            }
        } else {
            piece = l;
        }
        filled += unescape(piece) + " ";
    }
    return squeeze(filled);
}

std::string usage_of(const std::string& prog) {
    const vtest::run_result r = vtest::run(prog, {}, "");
    EXPECT_NE(r.status, 0);
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first.rfind("usage: ", 0), 0u) << r.err;
    return first.size() > 7 ? first.substr(7) : "";
}

// The usage line of a table: the stderr of its row without arguments.
std::string table_usage(const std::vector<vtest::program_case>& table) {
    for (const auto& c : table) {
        if (!c.args.empty() || !c.err) continue;
        EXPECT_EQ(c.err->rfind("usage: ", 0), 0u) << *c.err;
        EXPECT_EQ(c.err->find("..."), std::string::npos) << "the usage line is given in full";
        return c.err->substr(7, c.err->size() - 8);
    }
    ADD_FAILURE() << "no row without arguments";
    return "";
}

TEST(ManPages, SynopsisIsTheUsageLine) {
    EXPECT_EQ(synopsis_text(page("specfloat")), table_usage(vtest::specfloat_cases()));
    EXPECT_EQ(synopsis_text(page("specfixed")), table_usage(vtest::specfixed_cases()));
    EXPECT_EQ(synopsis_text(page("specplot")), usage_of(SPECPLOT));
}

// The statuses in the EXIT STATUS table: rows "N<tab>meaning".
std::set<int> documented_statuses(const std::string& text) {
    std::set<int> s;
    bool table = false;
    for (const auto& l : section(text, "EXIT STATUS")) {
        if (l == ".TS") table = true;
        else if (l == ".TE") table = false;
        else if (table && !l.empty() && std::isdigit(static_cast<unsigned char>(l[0])) && l.find('\t') != std::string::npos)
            s.insert(std::stoi(l));
    }
    return s;
}

struct scenario {
    std::vector<std::string> args;
    std::string stdin_path = "/dev/null";
    std::string stdout_path;  // empty: captured
    int status;
    std::string on_stdout, on_stderr;  // must appear there
    std::vector<std::pair<std::string, std::string>> env = {};  // besides the common ones
};

void check_statuses(const std::string& prog, const std::string& name, const std::vector<scenario>& cases,
                    const std::vector<std::pair<std::string, std::string>>& env = {}, std::set<int> seen = {}) {
    for (const auto& c : cases) {
        auto all_env = env;
        all_env.insert(all_env.end(), c.env.begin(), c.env.end());
        const vtest::spawn_result r = vtest::spawn(prog, c.args, {c.stdin_path, c.stdout_path, all_env});
        EXPECT_EQ(r.status, c.status) << name << " " << r.err;
        EXPECT_NE(r.out.find(c.on_stdout), std::string::npos) << name << " stdout: " << r.out;
        EXPECT_NE(r.err.find(c.on_stderr), std::string::npos) << name << " stderr: " << r.err;
        seen.insert(r.status);
    }
    EXPECT_EQ(documented_statuses(page(name)), seen) << name;
}

// vela's status 4, memory refused outside any one record: every allocation
// after main fails (the preloaded shim of tests/fail_new.cpp), which the
// sanitizers' allocator does not allow; there the status is taken as seen.
void add_out_of_memory(std::vector<scenario>& cases, std::set<int>& unexercised, const std::vector<std::string>& args) {
#ifdef VELA_FAIL_NEW
    (void)unexercised;
    cases.push_back({args, "/dev/null", "", 4, "", "vela: out of memory",
                     {{"LD_PRELOAD", VELA_FAIL_NEW}, {"VELA_FAIL_NEW_AT", "1"}, {"VELA_FAIL_NEW_FOR", "1000000000"}}});
#else
    (void)cases;
    (void)args;
    unexercised.insert(4);
#endif
}

// Exit statuses that rows of a table end with (not deaths by a signal).
std::set<int> table_statuses(const std::vector<vtest::program_case>& table) {
    std::set<int> s;
    for (const auto& c : table)
        if (c.status >= 0) s.insert(c.status);
    return s;
}

TEST(ManPages, ExitStatusTablesAreWhatTheProgramsDo) {
    EXPECT_EQ(documented_statuses(page("specfloat")), table_statuses(vtest::specfloat_cases()));
    EXPECT_EQ(documented_statuses(page("specfixed")), table_statuses(vtest::specfixed_cases()));

    vtest::scratch_dir d("status");
    const std::string bad = d / "bad.txt";
    ASSERT_TRUE(vtest::write_file(bad, "1\n\n2\n"));
    const std::string spectrum = d / "s.m";
    ASSERT_EQ(vtest::spawn(SPECFLOAT, {"5", "100", "1"}, {example, spectrum, {}}).status, 0);
    check_statuses(SPECPLOT, "specplot",
                   {{{"-o", d / "p.png", spectrum}, "/dev/null", "", 0, "", ""},
                    {{}, "/dev/null", "", 1, "", "usage: specplot"},
                    {{"-o", d / "p.png", bad}, "/dev/null", "", 2, "", "line 1"},
                    {{"-o", d / "p.png", spectrum}, "/dev/null", "", 3, "", "gnuplot failed", {{"FAKE_GNUPLOT_STATUS", "2"}}},
                    {{"-o", d / "none/p.png", spectrum}, "/dev/null", "", 4, "", "cannot write"}},
                   {{"SPECPLOT_GNUPLOT", FAKE_GNUPLOT}, {"FAKE_GNUPLOT_LOG", d.path()}});
}

// The subcommands `vela --help` lists.
std::vector<std::string> vela_subcommands() {
    const vtest::spawn_result h = vtest::spawn(VELA_CMD, {"--help"});
    EXPECT_EQ(h.status, 0);
    std::vector<std::string> subs;
    bool in = false;
    for (const auto& l : lines_of(h.out)) {
        if (l == "Subcommands:") in = true;
        else if (in && l.rfind("  ", 0) == 0 && l.size() > 2 && l[2] != ' ')
            subs.push_back(l.substr(2, l.find(' ', 2) - 2));
        else if (in) in = false;
    }
    return subs;
}

// vela has a page per subcommand, as git has: each subcommand `vela --help`
// lists has man/vela-<sub>.1, whose NAME and SYNOPSIS name it and whose exit
// statuses are vela.1's; vela.1 lists it under SUBCOMMANDS; and the
// statuses vela.1 lists are the ones vela gives.
TEST(ManPages, VelaHasAPagePerSubcommand) {
    const std::string overview = page("vela");
    const std::vector<std::string> subs = vela_subcommands();
    ASSERT_GE(subs.size(), 3u);
    std::string listed;
    for (const auto& l : section(overview, "SUBCOMMANDS")) listed += l + "\n";
    for (const auto& sub : subs) {
        const std::string name = "vela-" + sub;
        const std::string text = page(name);
        ASSERT_FALSE(text.empty()) << "no man/" << name << ".1";
        const auto name_section = section(text, "NAME");
        ASSERT_FALSE(name_section.empty()) << name;
        EXPECT_EQ(name_section[0].rfind("vela\\-" + sub + " \\- ", 0), 0u) << name_section[0];
        EXPECT_EQ(synopsis_text(text).rfind("vela " + sub + " ", 0), 0u) << synopsis_text(text);
        EXPECT_EQ(documented_statuses(text), documented_statuses(overview)) << name;
        EXPECT_NE(listed.find(".BR vela\\-" + sub + " (1)"), std::string::npos) << sub << " is not in vela.1";
        EXPECT_FALSE(section(text, "SEE ALSO").empty()) << name;
    }

    vtest::scratch_dir d("vela");
    const std::string bad = d / "bad.txt", not_dir = d / "file";
    ASSERT_TRUE(vtest::write_file(bad, "1\n12abc\n"));
    ASSERT_TRUE(vtest::write_file(not_dir, ""));
    const std::string pair = VELA_SOURCE_DIR "/examples/synthetic_h1.AT2";
    std::vector<scenario> cases = {
        {{"info", pair}, "/dev/null", "", 0, "synthetic_h1.AT2,at2", ""},
        {{"info", "--sps", "100", "--input-units", "g", bad}, "/dev/null", "", 1, "", "line 2"},
        {{"info", "--no-such-option"}, "/dev/null", "", 2, "", "see --help"},
        {{"spectrum", "-o", not_dir, pair}, "/dev/null", "", 3, "", "not a directory"}};
    std::set<int> unexercised;
    add_out_of_memory(cases, unexercised, {"info", pair});
    check_statuses(VELA_CMD, "vela", cases, {}, unexercised);
}

// Where groff is installed: no warnings, and the SYNOPSIS as it prints.
TEST(ManPages, FormatCleanlyWithGroff) {
    const std::string groff = vtest::find_on_path("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    for (const std::string name : {"specfloat", "specfixed", "specplot"}) {
        const std::string path = man_dir + name + ".1";
        const vtest::spawn_result check = vtest::spawn(groff, {"-man", "-t", "-ww", "-z", "-Tascii", path});
        EXPECT_EQ(check.status, 0) << name;
        EXPECT_EQ(check.err, "") << name;
        const vtest::spawn_result r = vtest::spawn(groff, {"-man", "-t", "-Tascii", "-P-c", "-P-b", "-P-u", path});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.find("\nSYNOPSIS\n");
        const std::size_t end = r.out.find("\nDESCRIPTION\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(squeeze(r.out.substr(at + 10, end - at - 10)), synopsis_text(page(name))) << name;
        EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
        EXPECT_NE(r.out.find("WHAT THE NUMBERS MEAN"), std::string::npos);
    }
    // vela's pages: the overview and one per subcommand.
    std::vector<std::string> vela_pages = {"vela"};
    for (const auto& sub : vela_subcommands()) vela_pages.push_back("vela-" + sub);
    for (const auto& name : vela_pages) {
        const vtest::spawn_result check =
            vtest::spawn(groff, {"-man", "-t", "-ww", "-z", "-Tascii", man_dir + name + ".1"});
        EXPECT_EQ(check.status, 0) << name;
        EXPECT_EQ(check.err, "") << name;
    }
}

// vela process: its page formats cleanly, documents every option its
// --help lists and every step in order, and its EXIT STATUS table is what
// the command gives.
TEST(ManPages, VelaProcessPageIsTheCommand) {
    const std::string text = page("vela-process");
    const vtest::spawn_result help = vtest::spawn(VELA_CMD, {"process", "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    for (std::size_t p = 0; (p = help.out.find("--", p)) != std::string::npos;) {
        std::size_t e = p + 2;
        while (e < help.out.size() && (std::isalnum(static_cast<unsigned char>(help.out[e])) || help.out[e] == '-'))
            ++e;
        std::string troff;
        for (const char c : help.out.substr(p, e - p)) troff += c == '-' ? "\\-" : std::string(1, c);
        if (troff != "\\-\\-help") {
            EXPECT_NE(text.find(troff), std::string::npos) << troff << " is not in vela-process.1";
        }
        p = e;
    }
    // The steps, in the order they run.
    std::size_t at = text.find(".SH STEPS");
    ASSERT_NE(at, std::string::npos);
    for (const char* step :
         {"1. Trend", "2. Taper", "3. Zero pads", "4. Filters", "5. Baseline", "6. Usable periods"}) {
        const std::size_t next = text.find(step, at);
        EXPECT_NE(next, std::string::npos) << step;
        at = next;
    }

    vtest::scratch_dir d("process_status");
    const std::string good = d / "good.txt", bad = d / "bad.txt";
    ASSERT_TRUE(vtest::write_file(good, "1\n2\n3\n4\n5\n6\n"));
    ASSERT_TRUE(vtest::write_file(bad, "1\nx\n"));
    const std::vector<std::string> in = {"process", "--dt", "0.01", "--input-units", "cm/s2"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = in;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    std::vector<scenario> cases = {{with({good}), "/dev/null", "", 0, "# vela processed record", ""},
                                   {with({"-o", d / "out", bad, good}), "/dev/null", "", 1, "", "line 2"},
                                   {with({"--taper", "x", good}), "/dev/null", "", 2, "", "--taper"},
                                   {with({good}), "/dev/null", "/dev/full", 3, "", "standard output"}};
    std::set<int> unexercised;
    add_out_of_memory(cases, unexercised, with({good}));
    check_statuses(VELA_CMD, "vela-process", cases, {}, unexercised);

    const std::string groff = vtest::find_on_path("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    const vtest::spawn_result check =
        vtest::spawn(groff, {"-man", "-t", "-ww", "-z", "-Tascii", man_dir + "vela-process.1"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
}

// vela flatfile's page: it formats cleanly, its EXIT STATUS table is what
// the command gives, every option of its --help is in OPTIONS and every
// measure of the library's table in MEASURES.
TEST(ManPages, VelaFlatfilePageIsTheCommand) {
    const std::string text = page("vela-flatfile");
    const std::string groff = vtest::find_on_path("groff");
    if (!groff.empty()) {
        const vtest::spawn_result check =
            vtest::spawn(groff, {"-man", "-t", "-ww", "-z", "-Tascii", man_dir + "vela-flatfile.1"});
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.err, "");
    }
    vtest::scratch_dir d("flatfile_page");
    const std::string good = d / "good.at2", bad = d / "bad.at2";
    const std::string head = "PEER\nX\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    5, DT=   .0100 SEC\n";
    ASSERT_TRUE(vtest::write_file(good, head + " .1 .2 -.3 .1 0\n"));
    ASSERT_TRUE(vtest::write_file(bad, head + " .1 x\n"));
    std::vector<scenario> cases = {
        {{"flatfile", "-p", "1", good}, "/dev/null", "", 0, "pga_g", ""},
        {{"flatfile", "-p", "1", good, bad}, "/dev/null", "", 1, "pga_g", "bad.at2: line 5"},
        {{"flatfile", "-p", "1,1", good}, "/dev/null", "", 2, "", "given twice"},
        {{"flatfile", "-p", "1", good}, "/dev/null", "/dev/full", 3, "", "error writing"}};
    std::set<int> unexercised;
    add_out_of_memory(cases, unexercised, {"flatfile", "-p", "1", good});
    check_statuses(VELA_CMD, "vela-flatfile", cases, {}, unexercised);
    const vtest::spawn_result help = vtest::spawn(VELA_CMD, {"flatfile", "--help"});
    ASSERT_EQ(help.status, 0);
    std::string options;
    for (const auto& l : section(text, "OPTIONS")) options += l + "\n";
    std::size_t named = 0;
    for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < help.out.size() && (std::isalnum(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
            ++end;
        std::string opt = help.out.substr(at, end - at);
        if (opt == "--" || opt == "--help") continue;
        std::string troff;  // "\-\-pairs" as the page writes it
        for (const char c : opt) troff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(options.find(troff), std::string::npos) << opt << " is not in OPTIONS";
        ++named;
    }
    EXPECT_GT(named, 15u);
    std::string measures;
    for (const auto& l : section(text, "MEASURES")) measures += l + "\n";
    int32_t count = 0;
    const vela_measure_info* table = vela_measure_table(&count);
    for (int32_t k = 0; k < count; ++k) {
        const std::string name = table[k].name;
        if (name.size() > 1 && name[0] == 't' && std::isdigit(static_cast<unsigned char>(name[1]))) continue;
        EXPECT_NE(measures.find(".BR " + name + " "), std::string::npos) << name << " is not in MEASURES";
    }
    EXPECT_NE(measures.find(".BR t5 "), std::string::npos);
}

// vela fourier: every long option of its --help is in its page, the
// EXIT STATUS table is what the command gives, and groff formats it
// without a warning.
TEST(ManPages, VelaFourierDocumentsItsOptionsAndStatuses) {
    const std::string text = page("vela-fourier");
    const vtest::spawn_result help = vtest::spawn(VELA_CMD, {"fourier", "--help"}, {"/dev/null", "", {}});
    ASSERT_EQ(help.status, 0);
    for (std::size_t p = 0; (p = help.out.find("--", p)) != std::string::npos;) {
        std::size_t e = p + 2;
        while (e < help.out.size() && (std::isalnum(static_cast<unsigned char>(help.out[e])) || help.out[e] == '-'))
            ++e;
        std::string escaped;
        for (const char c : help.out.substr(p, e - p)) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(text.find(escaped), std::string::npos) << help.out.substr(p, e - p) << " is not in vela-fourier.1";
        p = e;
    }
    vtest::scratch_dir d("vela-fourier-status");
    const std::vector<std::string> in = {"--dt", "0.01", "--input-units", "g", "-F", "1,10"};
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.begin(), in.begin(), in.end());
        a.insert(a.begin(), "fourier");
        return a;
    };
    std::vector<scenario> cases = {{with({example}), "/dev/null", "", 0, "fas_g_s", ""},
                                   {with({example, d / "missing.txt"}), "/dev/null", "", 1, "fas_g_s", "missing.txt"},
                                   {with({"--taper", "2", example}), "/dev/null", "", 2, "", "--taper"},
                                   {with({example}), "/dev/null", "/dev/full", 3, "", ""}};
    std::set<int> unexercised;
    add_out_of_memory(cases, unexercised, with({example}));
    check_statuses(VELA_CMD, "vela-fourier", cases, {}, unexercised);
    const std::string groff = vtest::find_on_path("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    const vtest::spawn_result check =
        vtest::spawn(groff, {"-man", "-t", "-ww", "-z", "-Tascii", man_dir + "vela-fourier.1"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
}

}  // namespace
