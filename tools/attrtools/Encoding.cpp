/*
 * Formats double and float through one template that keeps the argument's own type: 0.1f gives
 * "0.1", where widening it to double first would give "0.10000000149011612".
 */
#include "Encoding.h"

#include <charconv>
#include <cmath>

namespace attrtools {

namespace {

template <class T>
std::string FormatFloating(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // Minus zero compares equal to 0, so only the sign bit tells it apart; to_chars would write
    // "-0".
    if (value == 0 && std::signbit(value)) return "-0.0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormatDouble(double value) { return FormatFloating(value); }
std::string FormatFloat(float value) { return FormatFloating(value); }

}  // namespace attrtools
