// How the text fields of one CSV column become the numbers the modules see,
// and how those numbers are printed back.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace treedemo {

class ColumnCoding {
public:
    enum Kind {
        numeric, // numbers as they are
        levels,  // categorical predictor: numbers as they are, or texts coded 1, 2, ...
        classes, // class labels coded 0, 1, ...: whole numbers >= 0 by increasing value, texts by first appearance
        response // regression response: numbers as they are
    };

    ColumnCoding(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    // Fixes the coding from the training column: texts are coded in order of
    // first appearance, whole-number class labels in increasing order. Only
    // levels and classes learn anything.
    void learn(const std::vector<std::string>& fields);

    // The number of a field: NaN when the field is empty or "NaN" (any
    // case), and for a level or class that the training column did not have.
    // Throws std::runtime_error for a text in a numeric column.
    double code(const std::string& field) const;

    // A value printed back: a level or class as the training column first
    // wrote it.
    std::string text(double value) const;

    // Classes: the number of distinct class labels of the training column.
    std::size_t nClasses() const;

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }

    static bool isMissing(const std::string& field);
    // The number a field spells, entirely; false when it is not a number or
    // its magnitude is too large for a double.
    static bool parseNumber(const std::string& field, double& value);
    static std::string numberText(double value);

private:
    Kind kind_;
    std::string name_;
    bool byText_ = false;
    std::map<std::string, double> codes_;       // by text: the code of each text
    std::map<double, double> classOfValue_;     // whole-number classes: the class of each label
    std::map<double, std::string> textOfValue_; // by value: each number as first written
    std::vector<std::string> names_;            // by text, and classes: texts by code order
};

} // namespace treedemo
