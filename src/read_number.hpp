// Reading a number from standard input, by the rules that C++ streams
// follow for an int in the classic locale, done here so that every
// standard library reads alike and in the same memory, however many
// digits there are.
#pragma once

#include "standard_io.hpp"

#include <cstdint>

// Skips white space (blank, tab, line feed, vertical tab, form feed,
// carriage return), then takes an optional '+' or '-' directly followed by
// decimal digits, up to the first byte that is not a digit, which stays in
// the input. Sets `number` and returns nullptr when the digits make a
// 32-bit number; otherwise returns why there is none: "end of input",
// "expected an integer" or "out of range (-2147483648 to 2147483647)".
// A read error (input.error()) reads as the end of the input.
const char *read_number(Input &input, std::int32_t &number);
