// Thousands of generated inputs, each checked byte for byte against a
// model of the reading rules written here from the rules themselves.
//
// SUBTRACT_PROPERTY_SEED replays a run; SUBTRACT_PROPERTY_CASES sets how
// many inputs it makes, dealt out to the shards. SUBTRACT_REPLAY_DIR, if
// set, adds a test that checks every file in that folder as an input too
// (a fuzzer's findings, say).

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

// The reading rules as the README gives them, applied to the input as a
// whole: each number is the longest run of an optional sign and digits
// that follows the white space, read as a wide integer, which must fit in
// 32 bits. Takes the number off the front of `input`, or says why there
// is none.
std::variant<std::int64_t, std::string> take_number(std::string_view &input)
{
	const std::size_t start = input.find_first_not_of(" \t\n\v\f\r");
	if (start == std::string_view::npos)
		return "end of input";
	input.remove_prefix(start);
	const std::size_t sign = input.starts_with('+') || input.starts_with('-') ? 1 : 0;
	const std::string_view token = input.substr(0, input.find_first_not_of("0123456789", sign));
	input.remove_prefix(token.size());
	if (token.size() == sign)
		return "expected an integer";
	if (const std::optional<std::int32_t> value = expect::value_of(token))
		return *value;
	return expect::range;
}

expect::Outcome model(std::string_view input)
{
	expect::Outcome e{expect::first_prompt, "", 0};
	const auto first = take_number(input);
	if (const auto *why = std::get_if<std::string>(&first))
		return {e.out, expect::error("first number: " + *why), 1};
	e.out += expect::second_prompt;
	const auto second = take_number(input);
	if (const auto *why = std::get_if<std::string>(&second))
		return {e.out, expect::error("second number: " + *why), 1};
	const std::int64_t a = std::get<std::int64_t>(first);
	const std::int64_t b = std::get<std::int64_t>(second);
	e.out += std::to_string(a) + "-" + std::to_string(b) + "=" + std::to_string(a - b);
	return e;
}

// Makes inputs that are mostly dialogues, written every way the rules
// allow, with the range's edges far more often than chance, and some noise.
class Generator {
public:
	explicit Generator(std::uint64_t seed) : random_(seed) {}

	std::string input()
	{
		if (chance(1, 20))
			return noise(below(40));
		std::string text = white_space() + number();
		text += chance(1, 3) ? std::string(" ") : chance(1, 2) ? "\r\n" : "\n";
		text += white_space() + number();
		if (chance(1, 4))
			text += noise(below(6));
		else if (chance(2, 3))
			text += "\n";
		if (chance(1, 8)) // spoil one byte anywhere
			text[below(text.size())] = noise(1)[0];
		if (chance(1, 10)) // cut the input short
			text.resize(below(text.size() + 1));
		return text;
	}

private:
	std::mt19937_64 random_;

	std::size_t below(std::size_t n)
	{
		return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
	}
	bool chance(int in, int of) { return static_cast<int>(below(static_cast<std::size_t>(of))) < in; }

	std::string white_space()
	{
		static constexpr std::string_view kinds = " \t\n\v\f\r";
		std::string s;
		for (std::size_t n = chance(1, 2) ? 0 : below(5); n > 0; --n)
			s += kinds[below(kinds.size())];
		return s;
	}

	std::int64_t value()
	{
		static constexpr std::int64_t edges[] = {
			-2147483649LL, -2147483648LL, -2147483647LL,	     -1, 0, 1, 2147483646LL,
			2147483647LL,  2147483648LL,  9223372036854775807LL,
		};
		switch (below(4)) {
		case 0:
			return edges[below(std::size(edges))];
		case 1:
			return static_cast<std::int64_t>(below(2001)) - 1000;
		default:
			return static_cast<std::int32_t>(static_cast<std::uint32_t>(random_()));
		}
	}

	std::string number()
	{
		const std::int64_t v = value();
		std::string digits = std::to_string(v < 0 ? -static_cast<std::uint64_t>(v)
							  : static_cast<std::uint64_t>(v));
		if (chance(1, 5))
			digits.insert(0, chance(1, 10) ? 40 : below(4), '0');
		if (chance(1, 20))
			digits += "999999999999"; // far out of range
		return (v < 0 ? "-" : chance(1, 4) ? "+" : "") + digits;
	}

	std::string noise(std::size_t length)
	{
		static constexpr std::string_view kinds = "+-.,xXe \n0123456789";
		std::string s;
		for (; length > 0; --length) {
			switch (below(4)) {
			case 0: {
				// Any byte, NUL, 0x1A (Ctrl-Z) and 0x80 to 0xFF among them.
				s += static_cast<char>(below(256));
				break;
			}
			case 1:
				s += static_cast<char>('a' + below(26));
				break;
			default:
				s += kinds[below(kinds.size())];
			}
		}
		return s;
	}
};

std::string printable(std::string_view bytes)
{
	static constexpr char hex[] = "0123456789abcdef";
	std::string s;
	for (const char c : bytes) {
		const auto u = static_cast<unsigned char>(c);
		if (u >= 0x20 && u < 0x7f && u != '\\' && u != '"')
			s += c;
		else
			s += std::string("\\x") + hex[u >> 4] + hex[u & 15];
	}
	return s;
}

// The program's answer against the model's; a description of the first
// difference, or nothing.
std::optional<std::string> disagreement(const std::string &input)
{
	const expect::Outcome want = model(input);
	const child::Result got = child::run(input);
	if (got.out == want.out && got.err == want.err && got.exit_code == want.status && !got.timed_out)
		return std::nullopt;
	return "input \"" + printable(input) + "\"\n  out \"" + printable(got.out) + "\", model \"" +
	       printable(want.out) + "\"\n  err \"" + printable(got.err) + "\", model \"" +
	       printable(want.err) + "\"\n  status " + std::to_string(got.exit_code) + ", model " +
	       std::to_string(want.status) + (got.timed_out ? ", timed out" : "");
}

// The cases are dealt out to shards, which CTest runs side by side; shard
// k draws its inputs from seed + k.
constexpr int shards = 8;

class Property : public testing::TestWithParam<int> {};

TEST_P(Property, ProgramAgreesWithTheModel)
{
	const auto seed = static_cast<std::uint64_t>(
		child::number_setting("SUBTRACT_PROPERTY_SEED", std::random_device{}()));
	const long long all = child::number_setting("SUBTRACT_PROPERTY_CASES", 3000);
	const int shard = GetParam();
	const long long cases = all / shards + (shard < all % shards ? 1 : 0);
	RecordProperty("seed", std::to_string(seed));
	std::cout << "seed " << seed << ", shard " << shard << ", " << cases << " cases\n";
	Generator generator(seed + static_cast<std::uint64_t>(shard));
	int failures = 0;
	for (long long i = 0; i < cases && failures < 5; ++i)
		if (const auto why = disagreement(generator.input())) {
			ADD_FAILURE() << "case " << i << " of shard " << shard
				      << " (replay with SUBTRACT_PROPERTY_SEED=" << seed << "):\n  " << *why;
			++failures;
		}
}

INSTANTIATE_TEST_SUITE_P(Shards, Property, testing::Range(0, shards));

// Every file in a folder, a fuzzer's findings say, checked against the
// model too.
class Replay : public testing::Test {
public:
	explicit Replay(std::filesystem::path folder) : folder_(std::move(folder)) {}

	void TestBody() override
	{
		int checked = 0;
		for (const auto &entry : std::filesystem::directory_iterator(folder_)) {
			if (!entry.is_regular_file())
				continue;
			std::string input(entry.file_size(), '\0');
			std::ifstream(entry.path(), std::ios::binary)
				.read(input.data(), static_cast<std::streamsize>(input.size()));
			if (const auto why = disagreement(input))
				ADD_FAILURE() << entry.path() << ":\n  " << *why;
			++checked;
		}
		std::cout << checked << " inputs replayed from " << folder_ << "\n";
	}

private:
	std::filesystem::path folder_;
};

// The replay is a test only where SUBTRACT_REPLAY_DIR names a folder, so
// that no run lists a replay with nothing to replay.
[[maybe_unused]] const bool replay_registered = [] {
	const char *folder = std::getenv("SUBTRACT_REPLAY_DIR");
	if (folder != nullptr && *folder != '\0')
		testing::RegisterTest("Replay", "FindingsAgreeWithTheModel", nullptr, nullptr, __FILE__,
				      __LINE__, [folder]() -> Replay * { return new Replay(folder); });
	return true;
}();

} // namespace
