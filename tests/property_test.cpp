// Thousands of generated inputs, each checked byte for byte against a
// model of the reading rules written here from the rules themselves: the
// same inputs every run, which reach every rule, and more from a seed
// drawn at random each run.
//
// SUBTRACT_PROPERTY_SEED replays a random seed's run that failed, which
// it printed; SUBTRACT_PROPERTY_CASES sets how many inputs the random
// seed makes, dealt out to the shards. SUBTRACT_REPLAY_DIR, if set, adds
// a test that checks every file in that folder as an input too (a
// fuzzer's findings, say); the fuzzer's seeds, fuzz/corpus, are checked
// so every run.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

// The reading rules, and the ways a dialogue can end, as the manual gives
// them: the model marks each as it applies it, so that a test can tell
// that a set of inputs reaches every one. A rule for each byte of white
// space comes first, in the order of expect::white_space.
enum class Rule : std::size_t {
	blank_skipped,
	tab_skipped,
	line_feed_skipped,
	vertical_tab_skipped,
	form_feed_skipped,
	carriage_return_skipped,
	plus_sign,
	minus_sign,
	leading_zeros,
	ended_by_another_byte, // neither white space nor a digit, where the next read starts
	lowest_value,
	highest_value,
	below_the_range,
	above_the_range,
	past_ten_digits,
	no_digit,
	sign_without_a_digit,
	end_of_input,
	both_on_one_line,
	second_number_fails,
	difference_past_32_bits,
	count
};

constexpr const char *rule_names[] = {
	"blank skipped",
	"tab skipped",
	"line feed skipped",
	"vertical tab skipped",
	"form feed skipped",
	"carriage return skipped",
	"plus sign",
	"minus sign",
	"leading zeros",
	"number ended by another byte",
	"the lowest value",
	"the highest value",
	"below the range",
	"above the range",
	"past ten digits",
	"no digit",
	"a sign without a digit",
	"end of input",
	"both numbers on one line",
	"the second number fails",
	"a difference past 32 bits",
};
static_assert(std::size(rule_names) == static_cast<std::size_t>(Rule::count));
static_assert(expect::white_space.size() == static_cast<std::size_t>(Rule::plus_sign),
	      "a Rule and a rule name for each byte of expect::white_space, in its order");

using Reached = std::bitset<static_cast<std::size_t>(Rule::count)>;

// The rules applied to the input as a whole: each number is the longest
// run of an optional sign and digits that follows the white space, whose
// value must lie in the range.
class Model {
public:
	// What the program must give for `input`.
	expect::Outcome outcome(std::string_view input)
	{
		after_a_number_ = false;
		expect::Outcome e{expect::first_prompt, "", 0};
		const auto first = take_number(input);
		if (const auto *why = std::get_if<std::string>(&first))
			return {e.out, expect::error("first number: " + *why), 1};
		e.out += expect::second_prompt;
		const auto second = take_number(input);
		if (const auto *why = std::get_if<std::string>(&second)) {
			mark(Rule::second_number_fails);
			return {e.out, expect::error("second number: " + *why), 1};
		}
		const std::int64_t a = std::get<std::int32_t>(first);
		const std::int64_t b = std::get<std::int32_t>(second);
		if (a - b < INT32_MIN || a - b > INT32_MAX)
			mark(Rule::difference_past_32_bits);
		e.out += std::to_string(a) + "-" + std::to_string(b) + "=" + std::to_string(a - b);
		return e;
	}

	// The rules applied so far.
	[[nodiscard]] const Reached &reached() const { return reached_; }

private:
	static constexpr std::string_view white_space = expect::white_space;
	Reached reached_;
	bool after_a_number_ = false;

	void mark(Rule rule) { reached_.set(static_cast<std::size_t>(rule)); }

	// Takes the number off the front of `input`, or says why there is
	// none.
	std::variant<std::int32_t, std::string> take_number(std::string_view &input)
	{
		const std::string_view skipped = input.substr(0, input.find_first_not_of(white_space));
		for (const char c : skipped)
			mark(static_cast<Rule>(white_space.find(c)));
		if (after_a_number_ && skipped.find('\n') == std::string_view::npos)
			mark(Rule::both_on_one_line);
		input.remove_prefix(skipped.size());
		if (input.empty()) {
			mark(Rule::end_of_input);
			return "end of input";
		}
		const std::size_t sign = input.starts_with('+') || input.starts_with('-') ? 1 : 0;
		const std::string_view token = input.substr(0, input.find_first_not_of("0123456789", sign));
		input.remove_prefix(token.size());
		if (token.size() == sign) {
			mark(sign == 1 ? Rule::sign_without_a_digit : Rule::no_digit);
			return "expected an integer";
		}
		if (sign == 1)
			mark(token.starts_with('+') ? Rule::plus_sign : Rule::minus_sign);
		if (token.size() > sign + 1 && token[sign] == '0')
			mark(Rule::leading_zeros);
		if (!input.empty() && white_space.find(input.front()) == std::string_view::npos)
			mark(Rule::ended_by_another_byte);
		after_a_number_ = true;
		const std::optional<std::int32_t> value = expect::value_of(token);
		if (!value) {
			const std::size_t zeros = std::min(token.find_first_not_of('0', sign), token.size());
			mark(token.size() - zeros > 10 ? Rule::past_ten_digits
			     : token.starts_with('-')  ? Rule::below_the_range
						       : Rule::above_the_range);
			return expect::range;
		}
		if (*value == INT32_MIN)
			mark(Rule::lowest_value);
		if (*value == INT32_MAX)
			mark(Rule::highest_value);
		return *value;
	}
};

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
		static constexpr std::string_view kinds = expect::white_space;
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
	const expect::Outcome want = Model().outcome(input);
	const child::Result got = child::run(input);
	if (got.out == want.out && got.err == want.err && got.exit_code == want.status && !got.timed_out)
		return std::nullopt;
	return "input \"" + printable(input) + "\"\n  out \"" + printable(got.out) + "\", model \"" +
	       printable(want.out) + "\"\n  err \"" + printable(got.err) + "\", model \"" +
	       printable(want.err) + "\"\n  status " + std::to_string(got.exit_code) + ", model " +
	       std::to_string(want.status) + (got.timed_out ? ", timed out" : "");
}

// Two seeds: a fixed one, whose inputs reach every rule, as the test
// below checks, so that a program or a model that a change of the rules
// left behind fails every run; and one drawn at random each run, or
// SUBTRACT_PROPERTY_SEED, to find what the fixed one misses, printed to
// replay it.
constexpr std::uint64_t fixed_seed = 1;
constexpr long long fixed_cases = 240;

// The cases of each seed are dealt out to shards, which CTest runs side
// by side; shard k draws its inputs from seed + k.
constexpr int shards = 8;

long long share(long long cases, int shard)
{
	return cases / shards + (shard < cases % shards ? 1 : 0);
}

struct Shard {
	std::string name;
	bool fixed;
	int index;
};

std::vector<Shard> every_shard()
{
	std::vector<Shard> all;
	for (const bool fixed : {true, false})
		for (int index = 0; index < shards; ++index)
			all.push_back({(fixed ? "fixed_seed_" : "random_seed_") + std::to_string(index),
				       fixed, index});
	return all;
}

class Property : public testing::TestWithParam<Shard> {};

TEST_P(Property, ProgramAgreesWithTheModel)
{
	const Shard &shard = GetParam();
	const auto seed = shard.fixed ? fixed_seed
				      : static_cast<std::uint64_t>(child::number_setting(
						"SUBTRACT_PROPERTY_SEED", std::random_device{}()));
	const long long cases =
		share(shard.fixed ? fixed_cases : child::number_setting("SUBTRACT_PROPERTY_CASES", 3000),
		      shard.index);
	RecordProperty("seed", std::to_string(seed));
	std::cout << "seed " << seed << ", shard " << shard.index << ", " << cases << " cases\n";
	const std::string replay = shard.fixed ? "the fixed seed " + std::to_string(seed)
					       : "replay with SUBTRACT_PROPERTY_SEED=" + std::to_string(seed);
	Generator generator(seed + static_cast<std::uint64_t>(shard.index));
	int failures = 0;
	for (long long i = 0; i < cases && failures < 5; ++i)
		if (const auto why = disagreement(generator.input())) {
			ADD_FAILURE() << "case " << i << " of shard " << shard.index << " (" << replay
				      << "):\n  " << *why;
			++failures;
		}
}

INSTANTIATE_TEST_SUITE_P(Shards, Property, testing::ValuesIn(every_shard()), expect::case_name<Shard>);

// The fixed seed's inputs, in all its shards, through the model alone.
TEST(PropertyModel, FixedSeedReachesEveryRule)
{
	Model model;
	for (int shard = 0; shard < shards; ++shard) {
		Generator generator(fixed_seed + static_cast<std::uint64_t>(shard));
		for (long long i = 0; i < share(fixed_cases, shard); ++i)
			model.outcome(generator.input());
	}
	for (std::size_t rule = 0; rule < std::size(rule_names); ++rule)
		EXPECT_TRUE(model.reached()[rule])
			<< "no input of the fixed seed reaches " << rule_names[rule];
}

std::string contents(const std::filesystem::path &file)
{
	std::string bytes(std::filesystem::file_size(file), '\0');
	std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	return bytes;
}

// Every file in a folder checked against the model as an input. A folder
// missing or with no file in it fails: it replays nothing.
void replay(const std::filesystem::path &folder)
{
	ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is no folder";
	int checked = 0;
	for (const auto &entry : std::filesystem::directory_iterator(folder)) {
		if (!entry.is_regular_file())
			continue;
		if (const auto why = disagreement(contents(entry.path())))
			ADD_FAILURE() << entry.path() << ":\n  " << *why;
		++checked;
	}
	EXPECT_GT(checked, 0) << "no input to replay in " << folder;
	std::cout << checked << " inputs replayed from " << folder << "\n";
}

// The fuzzer's seeds, fuzz/corpus, are inputs like any other.
TEST(FuzzCorpus, AgreesWithTheModel)
{
	replay(SUBTRACT_FUZZ_CORPUS);
}

// The fuzzer starts from every byte of white space, and from no byte that
// the rules no longer take for it.
TEST(FuzzCorpus, WhiteSpaceSeedStartsWithEveryWhiteSpaceByte)
{
	const std::filesystem::path seed = std::filesystem::path(SUBTRACT_FUZZ_CORPUS) / "white-space";
	EXPECT_EQ(printable(contents(seed).substr(0, expect::white_space.size())),
		  printable(expect::white_space))
		<< seed << " must start with expect::white_space";
}

// What each seed is for: a dialogue that ends in a result, or one that
// ends at an error line. A seed that the rules no longer read as it was
// meant to fails, as does a seed with no line here.
const std::map<std::string, bool> seed_ends_in_a_result = {
	{"dialogue", true},	 // two numbers, a line each
	{"double-sign", false},	 // a sign before a sign
	{"edges-crlf", true},	 // both ends of the range, lines ended in CR LF
	{"empty", false},	 // no input at all
	{"letters", false},	 // a number that ends at a letter, then no number
	{"one-line", true},	 // both numbers on one line
	{"out-of-range", false}, // just past the highest
	{"point", false},	 // a decimal point, then hexadecimal
	{"white-space", true},	 // every byte of white space, then leading zeros
};

TEST(FuzzCorpus, EachSeedEndsAsItIsMeantTo)
{
	std::size_t seeds = 0;
	for (const auto &entry : std::filesystem::directory_iterator(SUBTRACT_FUZZ_CORPUS)) {
		const std::string name = entry.path().filename().string();
		const auto meant = seed_ends_in_a_result.find(name);
		if (meant == seed_ends_in_a_result.end()) {
			ADD_FAILURE() << "no line in seed_ends_in_a_result for the seed " << entry.path();
			continue;
		}
		++seeds;
		const child::Result r = child::run(contents(entry.path()));
		ASSERT_FALSE(r.timed_out) << entry.path();
		EXPECT_EQ(r.exit_code == 0, meant->second)
			<< entry.path() << " is meant to end "
			<< (meant->second ? "in a result" : "at an error line") << ", and ended with "
			<< printable(r.out) << " and " << printable(r.err);
	}
	EXPECT_EQ(seeds, seed_ends_in_a_result.size())
		<< "a seed of seed_ends_in_a_result is not in " << SUBTRACT_FUZZ_CORPUS;
}

// A fuzzer's findings, checked against the model too.
class Replay : public testing::Test {
public:
	explicit Replay(std::filesystem::path folder) : folder_(std::move(folder)) {}

	void TestBody() override { replay(folder_); }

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
