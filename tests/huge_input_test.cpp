// Input that is huge: the same answer, in memory that does not grow with
// the input.
//
// SUBTRACT_TEST_HUGE_MIB sets the size of the huge inputs (default 1024).

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using expect::answer;
using expect::failure;
using expect::first_prompt;
using expect::prompts;
using expect::range;

struct Huge {
	const char *name;
	std::string head;
	char fill;
	std::string tail;
	expect::Outcome want;
};

const Huge huge[] = {
	{"white_space", "", ' ', "7\n3\n", answer("7-3=4")},
	{"empty_lines", "", '\n', "7\n3\n", answer("7-3=4")},
	{"leading_zeros_first", "-", '0', "7\n3\n", answer("-7-3=-10")},
	{"leading_zeros_second", "7\n", '0', "3\n", answer("7-3=4")},
	{"white_space_between", "2147483647", ' ', "-2147483648",
	 answer("2147483647--2147483648=4294967295")},
	{"nines", "", '9', "\n3\n", failure(first_prompt, "first number: " + range)},
};

// The least address space, in KiB, in which the program runs a dialogue
// of two short lines, found once in steps of 16 KiB; -1 if it never runs.
long long least_address_space_kib()
{
	static const long long least = [] {
		for (long long kib = 256; kib <= 65536; kib += 16) {
			child::Options options;
			options.address_space_limit = kib * 1024;
			const child::Result r = child::run("7\n3\n", options);
			if (r.out == prompts + "7-3=4" && r.exit_code == 0)
				return kib;
		}
		return -1LL;
	}();
	return least;
}

// Huge input read in an address space a little larger than a short
// dialogue needs: a program that kept even 1 MiB more of it would fail.
// The address space, unlike the resident memory, is the same from run to
// run, whatever address-space randomisation does. Where no such limit can
// be given, as under an emulator, the answer alone is checked.
class HugeInput : public testing::TestWithParam<Huge> {};

TEST_P(HugeInput, FitsInTheAddressSpaceOfAShortDialogue)
{
	constexpr long long slack_kib = 256;
	child::Options options;
	if (!child::lacks("address-limit")) {
		const long long least = least_address_space_kib();
		ASSERT_GT(least, 0) << "the program never ran a short dialogue";
		options.address_space_limit = (least + slack_kib) * 1024;
	}
	const Huge &h = GetParam();
	child::Session s = child::Session::over_pipes(options);
	s.send(h.head);
	const std::string chunk(1 << 20, h.fill);
	const long long mib = child::number_setting("SUBTRACT_TEST_HUGE_MIB", 1024);
	for (long long i = 0; i < mib; ++i)
		s.send(chunk);
	s.send(h.tail);
	s.close_input();
	SCOPED_TRACE(testing::Message() << "in " << options.address_space_limit / 1024
					<< " KiB of address space (-1: no limit)");
	expect::outcome(s.finish(), h.want);
}

INSTANTIATE_TEST_SUITE_P(Table, HugeInput, testing::ValuesIn(huge), expect::case_name<Huge>);

} // namespace
