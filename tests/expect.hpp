// What the program writes, shared by the tests.
#pragma once

#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace expect {

inline const std::string first_prompt = "Enterfirst number : ";
inline const std::string second_prompt = "Enter second number : ";
inline const std::string prompts = first_prompt + second_prompt;

inline std::string error(const std::string &what)
{
	return "subtract: " + what + child::line_end();
}

// What the program wrote, after the NUL bytes that filled its standard
// output before it started (Redirect::room).
inline std::string after_filler(const std::string &out)
{
	return out.substr(std::min(out.find_first_not_of('\0'), out.size()));
}

inline const std::string range = "out of range (-2147483648 to 2147483647)";

// Names each case of a table after its `name`.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case> &info)
{
	return info.param.name;
}

} // namespace expect
