/*
 * Reads a whole CSV file into a header and rows of text, one physical line at a time. Each line
 * that is not blank is split into fields; the first of them must pass the header check, and the
 * later ones are held to its width. Any failure throws before a table is returned, so a caller
 * gets a complete table or none.
 */
#include "CsvTable.h"

#include <fstream>
#include <map>
#include <stdexcept>

namespace treedemo {

namespace {

std::string trim(const std::string& s)
{
    // The carriage return counts as a blank because getline leaves it at the end of lines that end
    // in CR LF.
    const char* blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Splits one line into fields; false when a quote is left open.
bool splitLine(const std::string& line, std::vector<std::string>& fields)
{
    // The caller reuses one vector for all lines, so the fields of the line before must go first.
    fields.clear();
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Looks one character ahead, so a doubled quote is not taken as the closing one:
            // "a""b" gives a"b.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && trim(field).empty()) {
            // A quote opens a quoted field only when nothing but blanks precede it, and those
            // blanks are dropped; elsewhere it is an ordinary character, as in 5"x.
            quoted = true;
            wasQuoted = true;
            field.clear();
        } else if (c == ',') {
            // Blanks inside quotes are part of the field, so only an unquoted one is trimmed.
            fields.push_back(wasQuoted ? field : trim(field));
            field.clear();
            wasQuoted = false;
        } else if (!(wasQuoted && (c == ' ' || c == '\t' || c == '\r'))) {
            field += c;
        }
    }
    // The last field has no comma after it; a line ending in a comma therefore yields a final
    // empty field.
    fields.push_back(wasQuoted ? field : trim(field));
    return !quoted;
}

// Columns are found by name: each needs one, and no two the same.
void checkHeader(const std::vector<std::string>& names, const std::string& where)
{
    std::map<std::string, std::size_t> columnOf;
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (names[j].empty())
            throw std::runtime_error(where + ": column " + std::to_string(j + 1) + " of the header has no name");
        // emplace leaves an existing entry alone, so the header a,b,a is reported as columns 1 and
        // 3.
        const auto seen = columnOf.emplace(names[j], j);
        if (!seen.second)
            throw std::runtime_error(where + ": columns " + std::to_string(seen.first->second + 1) + " and " +
                                     std::to_string(j + 1) + " of the header are both named " + names[j]);
    }
}

} // namespace

CsvTable CsvTable::read(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    CsvTable table;
    table.path_ = path;
    std::string line;
    std::vector<std::string> fields;
    std::size_t lineNumber = 0;
    bool haveHeader = false;
    while (std::getline(in, line)) {
        // Blank lines are counted too, so that messages give the line's number in the file.
        ++lineNumber;
        // A byte-order mark some editors write at the start of a UTF-8 file is
        // not part of the first name.
        if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (trim(line).empty()) continue;
        if (!splitLine(line, fields))
            throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": unterminated quote");
        if (!haveHeader) {
            checkHeader(fields, path + ":" + std::to_string(lineNumber));
            table.header_ = fields;
            haveHeader = true;
            continue;
        }
        if (fields.size() != table.header_.size())
            throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + std::to_string(fields.size()) +
                                     " fields, but the header has " + std::to_string(table.header_.size()));
        table.rows_.push_back(fields);
    }
    if (!haveHeader) throw std::runtime_error(path + ": no header row");
    return table;
}

long CsvTable::columnIndex(const std::string& name) const
{
    for (std::size_t j = 0; j < header_.size(); ++j)
        if (header_[j] == name) return static_cast<long>(j);
    return -1;
}

} // namespace treedemo
