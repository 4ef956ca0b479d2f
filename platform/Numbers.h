#pragma once
// Number formatting and parsing with "." as decimal separator whatever the locale.

#include <QString>

namespace Numbers {

// Fixed-point text with the given number of decimals ("3.30").
QString formatFixed(double value, int decimals);
// Shortest text that reads back to the same value ("2.5", "3").
QString formatFloat(double value);
// Parses a decimal number; accepts only "." as separator. Surrounding blanks are ignored.
double parseFloat(const QString &text, bool *ok = nullptr);
// Like parseFloat, but returns fallback when the text is not a number.
double parseFloatOr(const QString &text, double fallback);

} // namespace Numbers
