// What the program writes, shared by the tests.
#pragma once

#include "child.hpp"

#include <gtest/gtest.h>

#include <string>

namespace expect {

inline const std::string first_prompt = "Enterfirst number : ";
inline const std::string second_prompt = "Enter second number : ";
inline const std::string prompts = first_prompt + second_prompt;

inline std::string error(const std::string &what)
{
	return "subtract: " + what + child::line_end();
}

inline const std::string range = "out of range (-2147483648 to 2147483647)";

// Names each case of a table after its `name`.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case> &info)
{
	return info.param.name;
}

} // namespace expect
