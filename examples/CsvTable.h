// A CSV file read into memory: a header row of column names, then rows of
// text fields.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace treedemo {

class CsvTable {
public:
    // Fields are separated by commas and may be double-quoted ("" inside
    // quotes is one quote); surrounding blanks are dropped; blank lines are
    // skipped; a UTF-8 byte-order mark at the start is dropped. Header names
    // must be distinct and not empty, and every row must have as many fields
    // as the header. Throws std::runtime_error naming the file and line on a
    // malformed file.
    static CsvTable read(const std::string& path);

    const std::string& path() const { return path_; }
    const std::vector<std::string>& header() const { return header_; }
    std::size_t nRows() const { return rows_.size(); }
    const std::string& field(std::size_t row, std::size_t column) const { return rows_[row][column]; }
    // Column of that name, or -1.
    long columnIndex(const std::string& name) const;

private:
    std::string path_;
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace treedemo
