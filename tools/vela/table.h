// Rows of named columns, written as CSV or JSON.
//
// CSV: a header line of the column names, then one line per row; a text
// cell is quoted ("...", quotes doubled) when it holds a comma, a quote or a
// line break.  JSON: one array of objects, one object per row, one row a
// line.  Numbers in both are the shortest decimal that reads back as the
// same double (std::to_chars); JSON has no infinity, so a value that
// overflowed is null there.
//
// A record's rows are formatted on their own (a body), so that records
// computed in parallel are written whole and in order: the output is
// header(), the bodies joined by separator(), footer().
#ifndef VELA_TOOLS_VELA_TABLE_H
#define VELA_TOOLS_VELA_TABLE_H

#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace vcmd {

enum class out_format { csv, json };

struct format_entry {
    out_format fmt;
    const char* name;       // what --format takes
    const char* extension;  // of the files --output writes
};
// The formats, the first being the default.
extern const std::vector<format_entry> formats;
const format_entry* find_format(const std::string& name);
// Declares -f/--format (csv or json, checked) on a subcommand.
void add_format_option(CLI::App& sub, std::string& format);

using cell = std::variant<std::string, double>;

class table {
public:
    table(out_format fmt, std::vector<std::string> columns);

    const std::vector<std::string>& columns() const { return columns_; }
    std::string header() const;
    std::string separator() const;
    std::string footer(bool any_rows) const;
    // Appends one row (as many cells as columns) to a body.
    void add_row(std::string& body, const std::vector<cell>& cells) const;

private:
    out_format fmt_;
    std::vector<std::string> columns_;
    std::vector<std::string> keys_;  // JSON: "name":
};

}  // namespace vcmd

#endif
