// Reading a number from standard input, by the rules that C++ streams
// follow for an int in the classic locale, done here so that every
// standard library reads alike and in the same memory, however many
// digits there are.
#pragma once

#include "standard_io.hpp"

#include <cstdint>

// Skips white space (`white_space` in read_number.cpp), then takes an
// optional '+' or '-' directly followed by decimal digits, up to the first
// byte that is not a digit, which stays in the input. Sets `number` and
// returns nullptr when the digits make a 32-bit number; otherwise returns
// why there is none, as the error line says it.
// A read error (input.error()) reads as the end of the input.
const char *read_number(Input &input, std::int32_t &number);
