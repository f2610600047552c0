#include "table.h"

#include <cmath>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "options.h"

namespace vcmd {

const std::vector<format_entry> formats = {
    {out_format::csv, "csv", "csv"},
    {out_format::json, "json", "json"},
};

const format_entry* find_format(const std::string& name) {
    for (const auto& f : formats)
        if (name == f.name) return &f;
    return nullptr;
}

void add_format_option(CLI::App& sub, std::string& format) {
    sub.add_option("-f,--format", format, "Output format")->check(CLI::IsMember(names_of(formats)))->capture_default_str();
}

namespace {

std::string csv_text(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (const char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

// File names need not be UTF-8; a byte that is not becomes U+FFFD rather
// than an invalid document.
std::string json_text(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_number(double v) { return std::isfinite(v) ? shortest(v) : "null"; }

}  // namespace

table::table(out_format fmt, std::vector<std::string> columns) : fmt_(fmt), columns_(std::move(columns)) {
    for (const auto& c : columns_) keys_.push_back(json_text(c) + ":");
}

std::string table::header() const {
    if (fmt_ == out_format::json) return "[\n";
    // No columns: bodies that are whole documents (vela process's records).
    if (columns_.empty()) return "";
    std::string h;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i) h += ',';
        h += csv_text(columns_[i]);
    }
    return h + "\n";
}

std::string table::separator() const { return fmt_ == out_format::json ? ",\n" : ""; }

std::string table::footer(bool any_rows) const {
    if (fmt_ == out_format::json) return any_rows ? "\n]\n" : "]\n";
    return "";
}

void table::add_row(std::string& body, const std::vector<cell>& cells) const {
    if (fmt_ == out_format::csv) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) body += ',';
            if (const auto* s = std::get_if<std::string>(&cells[i]))
                body += csv_text(*s);
            else
                body += shortest(std::get<double>(cells[i]));
        }
        body += '\n';
        return;
    }
    if (!body.empty()) body += separator();
    body += '{';
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) body += ',';
        body += keys_[i];
        if (const auto* s = std::get_if<std::string>(&cells[i]))
            body += json_text(*s);
        else
            body += json_number(std::get<double>(cells[i]));
    }
    body += '}';
}

}  // namespace vcmd
