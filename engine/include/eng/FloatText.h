#pragma once

#include <string_view>

namespace eng {

/// Decimal text of floating-point numbers, the same on every platform and in every C locale (a
/// comma locale reads "1,5" as nothing, never as 1 or 1.5).
///
/// `parseFloat` reads the whole of `text` as one decimal number: an optional '-', digits with an
/// optional '.' and fraction (at least one digit in all), an optional exponent ("e-3"). A leading
/// '+', spaces, hexadecimal, "inf" and "nan" are refused, and so is a number out of the type's range.
/// The result is the nearest representable value (correctly rounded). `out` is left alone on failure.
bool parseFloat(std::string_view text, float& out);
bool parseFloat(std::string_view text, double& out);

/// Writes the shortest text that `parseFloat` reads back as exactly `value` ("0.1", "12.5", "1e+20",
/// "-0"; "inf"/"nan" for those) into [first, last); returns the end of the text, or nullptr when it
/// does not fit (32 characters always do). No terminating zero is written.
char* formatFloat(char* first, char* last, float value);
char* formatFloat(char* first, char* last, double value);

}  // namespace eng
