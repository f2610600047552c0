#include "pairs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/diag.h"
#include "command.h"
#include "messages.h"
#include "options.h"

namespace vcmd {

void add_pairs_option(CLI::App& sub, std::string& path, const char* instead) {
    sub.add_option("--pairs", path,
                   std::string(instead) + ": a file of pairs, H1 and H2 a line (blank or comma separated, # comments)")
        ->type_name("FILE");
}

namespace {

// The output file of a pair: both file names, "-" as stdin.
std::string output_name(const pair_paths& p) {
    auto base = [](const std::string& f) {
        return f == "-" ? std::string("stdin") : std::filesystem::path(f).filename().string();
    };
    return base(p.h1) + "+" + base(p.h2);
}

}  // namespace

// One pair a line, two paths separated by a comma or, in a line without
// one, by blanks (a comma lets a path hold spaces); blank lines and lines
// starting with '#' are skipped.
bool read_pairs(const std::string& path, std::vector<pair_paths>& out, std::string& error) {
    const bool ok = read_listing(
        path,
        [&](long lineno, std::string_view line) {
            std::vector<std::string> fields;
            if (line.find(',') != std::string_view::npos) {
                for (std::size_t start = 0;;) {
                    const std::size_t comma = line.find(',', start);
                    fields.emplace_back(
                        trim(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
                    if (comma == std::string_view::npos) break;
                    start = comma + 1;
                }
            } else {
                for (std::size_t start = 0; start < line.size();) {
                    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
                    fields.emplace_back(line.substr(start, end - start));
                    start = line.find_first_not_of(" \t", end);
                    if (start == std::string_view::npos) break;
                }
            }
            if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) {
                out.push_back({"", "",
                               "--pairs: " + escaped(path) + ": line " + std::to_string(lineno) +
                                   ": a line is two files, H1 and H2, not " +
                                   (fields.size() == 2   ? "an empty name"
                                    : fields.size() == 1 ? "1 name"
                                                         : std::to_string(fields.size()) + " names")});
                return true;
            }
            out.push_back({fields[0], fields[1], {}});
            return true;
        },
        error);
    if (!ok) {
        error = "--pairs: " + error;
        return false;
    }
    if (out.empty()) {
        error = "--pairs: " + escaped(path) + ": no pairs";
        return false;
    }
    return true;
}

std::string pair_name(const pair_paths& p) { return shown_name(p.h1) + " + " + shown_name(p.h2); }

std::string load_pair(const pair_paths& p, const input_options& in, loaded& r1, loaded& r2) {
    if (!p.bad.empty()) return p.bad;
    load_error le;
    if (!load(p.h1, in, r1, le)) return pair_name(p) + ": " + message(p.h1, le);
    if (!load(p.h2, in, r2, le)) return pair_name(p) + ": " + message(p.h2, le);
    return "";
}

bool files_or_pairs(const std::vector<std::string>& files, const std::string& pairs_file, const char* none,
                    std::string& error) {
    if (!pairs_file.empty() && !files.empty()) {
        error = "give record files or --pairs FILE, not both";
        return false;
    }
    if (pairs_file.empty() && files.empty()) {
        error = none;
        return false;
    }
    return true;
}

std::string same_file_note(const pair_paths& p) {
    std::error_code ec;
    if (p.h1 == p.h2 || (p.h1 != "-" && p.h2 != "-" && std::filesystem::equivalent(p.h1, p.h2, ec)))
        return "H1 and H2 are the same file: every rotation is that one record, scaled";
    return {};
}

bool pair_names(const std::vector<pair_paths>& pairs, const batch_args& args, const format_entry& format,
                std::vector<std::string>& names) {
    std::size_t from_stdin = 0;
    for (const auto& p : pairs) {
        from_stdin += static_cast<std::size_t>(p.h1 == "-") + static_cast<std::size_t>(p.h2 == "-");
        // A bad line writes nothing: a name of its own keeps it out of the
        // checks below and in run_batch.
        names.push_back(p.bad.empty() ? output_name(p) : "\n" + p.bad);
    }
    if (from_stdin > 1) {
        vio::diag(prog, "standard input ('-') can be read only once");
        return false;
    }
    // As run_batch checks it, but naming the pairs rather than their file.
    if (!args.output_dir.empty()) {
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto [at, fresh] = seen.emplace(names[i], i);
            if (!fresh) {
                const auto& p = pairs[at->second];
                diag_text(prog, "'" + p.h1 + " + " + p.h2 + "' and '" + pairs[i].h1 + " + " + pairs[i].h2 +
                                    "' would both be written to " + args.output_dir + "/" + names[i] + "." +
                                    format.extension);
                return false;
            }
        }
    }
    return true;
}

}  // namespace vcmd
