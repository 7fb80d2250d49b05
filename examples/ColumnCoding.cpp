#include "ColumnCoding.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace treedemo {

bool ColumnCoding::isMissing(const std::string& field)
{
    if (field.empty()) return true;
    if (field.size() != 3) return false;
    return std::tolower(static_cast<unsigned char>(field[0])) == 'n' &&
           std::tolower(static_cast<unsigned char>(field[1])) == 'a' &&
           std::tolower(static_cast<unsigned char>(field[2])) == 'n';
}

bool ColumnCoding::parseNumber(const std::string& field, double& value)
{
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(field.c_str(), &end);
    return end == field.c_str() + field.size() && errno != ERANGE;
}

std::string ColumnCoding::numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void ColumnCoding::learn(const std::vector<std::string>& fields)
{
    if (kind_ != levels && kind_ != classes) return;
    byText_ = false;
    for (const std::string& f : fields) {
        if (isMissing(f)) continue;
        double v = 0;
        const bool whole = parseNumber(f, v) && (kind_ == levels || (v >= 0 && v == std::floor(v) && v < 1e9));
        if (!whole) {
            byText_ = true;
            break;
        }
        if (v > largest_) largest_ = v;
    }
    if (!byText_) return;
    codes_.clear();
    names_.clear();
    for (const std::string& f : fields) {
        if (isMissing(f) || codes_.count(f)) continue;
        // Classes count from 0; category levels from 1.
        const double c = static_cast<double>(names_.size()) + (kind_ == classes ? 0.0 : 1.0);
        codes_[f] = c;
        names_.push_back(f);
    }
    largest_ = static_cast<double>(names_.size()) - 1.0;
}

double ColumnCoding::code(const std::string& field) const
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (isMissing(field)) return nan;
    if (byText_) {
        const auto it = codes_.find(field);
        return it == codes_.end() ? nan : it->second;
    }
    double v = 0;
    if (parseNumber(field, v)) {
        // A class number the training data never reached is no class.
        if (kind_ == classes && !(v >= 0 && v <= largest_ && v == std::floor(v))) return nan;
        return v;
    }
    if (kind_ == levels || kind_ == classes) return nan;
    throw std::runtime_error("column " + name_ + ": '" + field + "' is not a number" +
                             (kind_ == numeric ? " (is the column categorical?)" : ""));
}

std::string ColumnCoding::text(double value) const
{
    if (std::isnan(value)) return "NaN";
    if (byText_) {
        const double first = kind_ == classes ? 0.0 : 1.0;
        const double i = value - first;
        if (i >= 0 && i < static_cast<double>(names_.size()) && i == std::floor(i))
            return names_[static_cast<std::size_t>(i)];
    }
    return numberText(value);
}

std::size_t ColumnCoding::nClasses() const { return static_cast<std::size_t>(largest_ + 1.0); }

} // namespace treedemo
