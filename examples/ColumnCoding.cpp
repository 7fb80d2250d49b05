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
    // ERANGE also flags a denormal or a value that underflows to zero: only an
    // overflow to an infinity is too large.
    return end == field.c_str() + field.size() && !(errno == ERANGE && std::isinf(value));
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
    codes_.clear();
    classOfValue_.clear();
    textOfValue_.clear();
    names_.clear();
    for (const std::string& f : fields) {
        if (isMissing(f)) continue;
        double v = 0;
        // Class labels are taken by value only when all are whole numbers >= 0
        // (below 10^9), levels when all are numbers; anything else codes the
        // column by its texts.
        const bool byValue = parseNumber(f, v) && (kind_ == levels || (v >= 0 && v == std::floor(v) && v < 1e9));
        if (!byValue) {
            byText_ = true;
            break;
        }
        if (!std::isnan(v)) textOfValue_.emplace(v, f); // the first spelling is kept
    }
    if (byText_) {
        textOfValue_.clear();
        for (const std::string& f : fields) {
            if (isMissing(f) || codes_.count(f)) continue;
            // Classes count from 0; category levels from 1.
            const double c = static_cast<double>(names_.size()) + (kind_ == classes ? 0.0 : 1.0);
            codes_[f] = c;
            names_.push_back(f);
        }
        return;
    }
    if (kind_ == classes) {
        // The labels' ranks are the class numbers, so that the number of
        // classes is the number of labels, whatever their size.
        for (const auto& label : textOfValue_) {
            classOfValue_[label.first] = static_cast<double>(names_.size());
            names_.push_back(label.second);
        }
    }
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
        if (kind_ != classes) return v;
        // A NaN would match any key of the map.
        if (std::isnan(v)) return nan;
        // A label the training data did not have is no class.
        const auto it = classOfValue_.find(v);
        return it == classOfValue_.end() ? nan : it->second;
    }
    if (kind_ == levels || kind_ == classes) return nan;
    throw std::runtime_error("column " + name_ + ": '" + field + "' is not a number" +
                             (kind_ == numeric ? " (is the column categorical?)" : ""));
}

std::string ColumnCoding::text(double value) const
{
    if (std::isnan(value)) return "NaN";
    if (byText_ || kind_ == classes) {
        const double first = kind_ == classes ? 0.0 : 1.0;
        const double i = value - first;
        if (i >= 0 && i < static_cast<double>(names_.size()) && i == std::floor(i))
            return names_[static_cast<std::size_t>(i)];
    } else if (kind_ == levels) {
        const auto it = textOfValue_.find(value);
        if (it != textOfValue_.end()) return it->second;
    }
    return numberText(value);
}

std::size_t ColumnCoding::nClasses() const { return names_.size(); }

} // namespace treedemo
