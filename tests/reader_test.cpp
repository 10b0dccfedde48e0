// The reader and the program's own input and output, called in this
// process over pipes and files that the test makes: every byte in every
// place of a word, the reading rules as one table, the fuzzer's
// dictionary and the manual's white space by them, numbers split across
// two reads, the offset left at the end of a file, a read interrupted by a
// signal, and the output's buffer and numbers.

#include "expect.hpp"
#include "harness.hpp"
#include "read_number.hpp"
#include "standard_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string end_of_input = "end of input";
const std::string not_an_integer = "expected an integer";
const std::string &out_of_range = expect::range;

// The size of Input's block, the most that one read takes.
constexpr std::size_t block = Input::block_size;

// What read_number gave: the number, or why there is none; the system's
// error number; and, where the test asks, all of the input it left.
struct Read {
	std::string reason; // empty when there is a number
	std::int32_t number = 0;
	int error = 0;
	std::string rest;

	bool operator==(const Read &) const = default;
};

Read number(std::int32_t value, std::string rest = "")
{
	return {"", value, 0, std::move(rest)};
}

Read failure(const std::string &reason, std::string rest = "")
{
	return {reason, 0, 0, std::move(rest)};
}

// What the rules make of `taken`, a sign and digits, leaving `rest`: its
// value, or out of range.
Read value(std::string_view taken, std::string rest = "")
{
	const std::optional<std::int32_t> fits = expect::value_of(taken);
	return fits ? number(*fits, std::move(rest)) : failure(out_of_range, std::move(rest));
}

// Bytes as a C++ literal would give them, so that white space, NUL and
// bytes past 0x7f can be told apart in a message.
std::string shown(std::string_view bytes)
{
	constexpr char hex[] = "0123456789abcdef";
	std::string text = "\"";
	for (const char c : bytes) {
		const auto byte = static_cast<unsigned char>(c);
		if (byte == '"' || byte == '\\')
			text += {'\\', c};
		else if (byte >= 0x20 && byte < 0x7f)
			text += c;
		else
			text += {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
	}
	return text + "\"";
}

std::string shown(const Read &r)
{
	std::string text = r.reason.empty() ? std::to_string(r.number) : r.reason;
	if (r.error != 0)
		text += " (error " + std::to_string(r.error) + ")";
	return text + ", leaving " + shown(r.rest);
}

void PrintTo(const Read &r, std::ostream *os)
{
	*os << shown(r);
}

// Input holds its block, too much for a test's stack.
std::unique_ptr<Input> input_over(int descriptor)
{
	return std::make_unique<Input>(descriptor);
}

// What the Outputs here are tied to: an input that reads nothing has no
// offset to give back before they write.
constinit Input nothing_read(-1);

// One read_number, and the input's error number after it.
Read next_number(Input &input)
{
	Read read;
	const char *const why = read_number(input, read.number);
	if (why != nullptr)
		read.reason = why;
	read.error = input.error();
	return read;
}

// Takes all that is left to the end of the input.
std::string rest_of(Input &input)
{
	std::string rest;
	do {
		rest += input.buffered();
		input.take(input.buffered().size());
	} while (input.refill());
	return rest;
}

// One read_number from a pipe that holds `bytes` and then ends, and what
// it left there.
Read read_from(std::string_view bytes)
{
	child::Pipe pipe;
	pipe.write(bytes);
	pipe.close_writer();
	const std::unique_ptr<Input> input = input_over(pipe.reader());
	Read read = next_number(*input);
	read.rest = rest_of(*input);
	return read;
}

bool white_space(unsigned byte)
{
	return expect::white_space.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool digit(unsigned byte)
{
	return byte >= '0' && byte <= '9';
}

// The reading rules, each with the input that stays: the byte after the
// number, or after the sign that no digit follows, and all after it.
struct Rule {
	std::string input;
	Read read;
};

const Rule rules[] = {
	// White space, of expect::white_space only, across lines.
	{"7", number(7)},
	{std::string(expect::white_space) + "42 ", number(42, " ")},
	{"\n\n\n-5\n", number(-5, "\n")},
	{"\r\n 8\r\n", number(8, "\r\n")},
	{"1 2", number(1, " 2")},
	{"\0"
	 "5"s,
	 failure(not_an_integer, "\0"
				 "5"s)},
	{"\x1c"
	 "5",
	 failure(not_an_integer, "\x1c"
				 "5")},
	{"\x85"
	 "5",
	 failure(not_an_integer, "\x85"
				 "5")},
	{"\xa0"
	 "5",
	 failure(not_an_integer, "\xa0"
				 "5")},
	{"\x80", failure(not_an_integer, "\x80")},
	{"\xff", failure(not_an_integer, "\xff")},
	{"\xc2\xa0"
	 "5",
	 failure(not_an_integer, "\xc2\xa0"
				 "5")},
	// A sign directly before the digits, or no number.
	{"+7", number(7)},
	{"-7", number(-7)},
	{"-0", number(0)},
	{"+0", number(0)},
	{"-", failure(not_an_integer)},
	{"+", failure(not_an_integer)},
	{"- 5", failure(not_an_integer, " 5")},
	{"+\n5", failure(not_an_integer, "\n5")},
	{"+-7", failure(not_an_integer, "-7")},
	{"-+7", failure(not_an_integer, "+7")},
	{"--7", failure(not_an_integer, "-7")},
	{"x", failure(not_an_integer, "x")},
	{" abc", failure(not_an_integer, "abc")},
	{"\xd9\xa3", failure(not_an_integer, "\xd9\xa3")},
	// The digits up to the first byte that is not one, which stays.
	{"12abc", number(12, "abc")},
	{"3.5", number(3, ".5")},
	{"0x1A", number(0, "x1A")},
	{"1,000", number(1, ",000")},
	{"1e5", number(1, "e5")},
	{"12-3", number(12, "-3")},
	{"12+3", number(12, "+3")},
	{"9/", number(9, "/")},
	{"9:", number(9, ":")},
	{"-007x", number(-7, "x")},
	// The range of 32 bits, and nothing past it.
	{"2147483647", number(2147483647)},
	{"+2147483647", number(2147483647)},
	{"-2147483648", number(-2147483647 - 1)},
	{"2147483648", failure(out_of_range)},
	{"+2147483648", failure(out_of_range)},
	{"-2147483649", failure(out_of_range)},
	{"4294967295", failure(out_of_range)},
	{"4294967296", failure(out_of_range)},
	{"-4294967296", failure(out_of_range)},
	{"21474836470", failure(out_of_range)},
	{"99999999999 next", failure(out_of_range, " next")},
	{"9223372036854775808", failure(out_of_range)},
	{"18446744073709551621", failure(out_of_range)},
	{"-18446744073709551621x", failure(out_of_range, "x")},
	{"1" + std::string(100, '0') + " 5", failure(out_of_range, " 5")},
	// Leading zeros, however many.
	{"007", number(7)},
	{"0000000000", number(0)},
	{"00000000000000000000000000000042", number(42)},
	{"-0000000000002147483648", number(-2147483647 - 1)},
	{"+0000000000002147483647", number(2147483647)},
	{"0000000000000000000000002147483648", failure(out_of_range)},
	{std::string(1000, '0') + "5 ", number(5, " ")},
	// No number at all.
	{"", failure(end_of_input)},
	{"   \n\t ", failure(end_of_input)},
	{std::string(100, '\n'), failure(end_of_input)},
};

TEST(Reader, FollowsTheRules)
{
	for (const Rule &rule : rules)
		EXPECT_EQ(read_from(rule.input), rule.read) << "from " << shown(rule.input);
}

// The fuzzer's dictionary, fuzz/subtract.dict, holds pieces of input under
// headings, comments that end in ':', that say what the rules take each
// for: each is read so, here, by the reader, so that an entry that
// spells a rule the reader no longer follows fails.
using Taken = std::string (*)(const std::string &piece);

// Whether the reader skips `piece` before a number: one that starts with
// a sign, so that neither a sign nor a digit passes for it.
bool skipped(const std::string &piece)
{
	return read_from(piece + "-1") == number(-1);
}

std::string as_expected(const Read &got, const Read &want, const std::string &read)
{
	return got == want ? "" : "read from " + shown(read) + ": " + shown(got) + ", not " + shown(want);
}

// What each heading says of a piece, as a check that says how the reader
// differs, or nothing.
const std::map<std::string, Taken, std::less<>> headings = {
	{"white space:",
	 [](const std::string &piece) {
		 return skipped(piece) ? "" : "not skipped before " + shown(piece + "-1");
	 }},
	{"a sign:",
	 [](const std::string &piece) {
		 if (skipped(piece))
			 return "skipped before " + shown(piece + "-1");
		 return as_expected(read_from(piece + "1"), value(piece + "1"), piece + "1");
	 }},
	{"a number:",
	 [](const std::string &piece) { return as_expected(read_from(piece), value(piece), piece); }},
	{"not taken in a number, nor skipped before one:",
	 [](const std::string &piece) {
		 const std::string after = piece + "1";
		 const std::string between = "1" + piece + "1";
		 if (read_from(after) == number(1))
			 return "read from " + shown(after) + " as 1";
		 if (const Read read = read_from(between); read.reason.empty() && read.rest.empty())
			 return "read from " + shown(between) + " as one number, " + shown(read);
		 return std::string();
	 }},
};

// An entry's bytes: those between its first and last '"', in which \xHH,
// \\ and \" stand for a byte.
std::string entry_bytes(std::string_view line)
{
	const std::string_view quoted = line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
	std::string bytes;
	for (std::size_t i = 0; i < quoted.size(); ++i) {
		if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == 'x' &&
		    i + 3 < quoted.size()) {
			bytes += static_cast<char>(
				std::stoi(std::string(quoted.substr(i + 2, 2)), nullptr, 16));
			i += 3;
		} else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
			bytes += quoted[++i];
		} else {
			bytes += quoted[i];
		}
	}
	return bytes;
}

TEST(FuzzDictionary, EachEntryIsTakenAsItsHeadingSays)
{
	std::ifstream dictionary(SUBTRACT_FUZZ_DICTIONARY);
	ASSERT_TRUE(dictionary) << "cannot read " << SUBTRACT_FUZZ_DICTIONARY;
	Taken check = nullptr;
	int entries = 0;
	for (std::string line; std::getline(dictionary, line);) {
		if (line.starts_with("#")) {
			if (!line.ends_with(":"))
				continue;
			const auto heading =
				headings.find(std::string_view(line).substr(line.find_first_not_of("# ")));
			ASSERT_TRUE(heading != headings.end())
				<< "no check here for the heading " << shown(line);
			check = heading->second;
		} else if (line.find('"') != std::string::npos) {
			ASSERT_NE(check, nullptr) << shown(line) << " stands under no heading";
			EXPECT_EQ(check(entry_bytes(line)), "") << "the entry " << shown(line);
			++entries;
		}
	}
	EXPECT_GT(entries, 0) << "no entry in " << SUBTRACT_FUZZ_DICTIONARY;
}

// The manual's DESCRIPTION names each byte of white space, in the
// sentence that starts "White space is skipped", and no other byte: each
// that the reader skips must have its name here, and the sentence must
// name it; a byte named here that the reader does not skip, it must not.
const std::pair<char, const char *> byte_names[] = {
	{' ', "blank"},		{'\t', "horizontal tab"}, {'\n', "line feed"},
	{'\v', "vertical tab"}, {'\f', "form feed"},	  {'\r', "carriage return"},
};

TEST(Manual, NamesEveryByteOfWhiteSpaceAndNoOther)
{
	std::ifstream manual(SUBTRACT_MANUAL);
	ASSERT_TRUE(manual) << "cannot read " << SUBTRACT_MANUAL;
	std::string text;
	for (std::string line; std::getline(manual, line);)
		text += line + " ";
	const std::size_t start = text.find("White space is skipped");
	ASSERT_NE(start, std::string::npos)
		<< SUBTRACT_MANUAL << " has no sentence \"White space is skipped\"";
	const std::string sentence = text.substr(start, text.find('.', start) - start);
	for (unsigned byte = 0; byte <= 0xff; ++byte) {
		const std::string bytes(1, static_cast<char>(byte));
		const bool is_white_space = skipped(bytes);
		const auto named = std::find_if(std::begin(byte_names), std::end(byte_names),
						[&](const auto &name) { return name.first == bytes[0]; });
		if (named == std::end(byte_names)) {
			EXPECT_FALSE(is_white_space)
				<< "the reader skips " << shown(bytes) << ", which has no name here";
			continue;
		}
		EXPECT_EQ(sentence.find(named->second) != std::string::npos, is_white_space)
			<< "the manual's \"" << sentence << "\" must name " << named->second
			<< " if, and only if, "
			<< "the reader skips it";
	}
}

// Every byte value at every place of a run of one kind of byte, in the
// first word that the reader takes, the second, and the seven bytes after
// them that it takes one by one: a byte of another kind ends the run
// exactly there.
constexpr std::size_t run_length = 2 * sizeof(std::uint64_t) + 7;

// Reads `make(at, byte)` for each place and byte and fails, with the
// first few that read wrong, unless each reads as `expected(at, byte,
// bytes)` says.
template <class Make, class Expected>
void try_every_byte_everywhere(Make make, Expected expected)
{
	std::string wrong;
	int count = 0;
	for (std::size_t at = 0; at < run_length; ++at)
		for (unsigned byte = 0; byte <= 0xff; ++byte) {
			const std::string bytes = make(at, static_cast<char>(byte));
			const Read got = read_from(bytes);
			const Read want = expected(at, byte, bytes);
			if (got != want && ++count <= 8)
				wrong += "\n  byte " + shown(std::string(1, static_cast<char>(byte))) +
					 " at " + std::to_string(at) + " of the run, in " + shown(bytes) +
					 ": read " + shown(got) + ", not " + shown(want);
		}
	EXPECT_EQ(count, 0) << "bytes that read wrong, the first few:" << wrong;
}

TEST(Reader, WhiteSpaceEndsAtAnyOtherByte)
{
	constexpr std::string_view spaces = expect::white_space;
	try_every_byte_everywhere(
		[&](std::size_t at, char byte) {
			std::string bytes;
			for (std::size_t i = 0; i < run_length; ++i)
				bytes += i == at ? byte : spaces[i % spaces.size()];
			return bytes;
		},
		[](std::size_t at, unsigned byte, const std::string &bytes) {
			if (white_space(byte))
				return failure(end_of_input);
			if (digit(byte))
				return number(static_cast<std::int32_t>(byte - '0'), bytes.substr(at + 1));
			if (byte == '+' || byte == '-')
				return failure(not_an_integer, bytes.substr(at + 1));
			return failure(not_an_integer, bytes.substr(at));
		});
}

// After a '-', so that the run of zeros starts the bytes that the reader
// looks at.
TEST(Reader, ZerosEndAtAnyOtherByte)
{
	try_every_byte_everywhere(
		[](std::size_t at, char byte) {
			std::string bytes = "-" + std::string(run_length, '0');
			bytes[1 + at] = byte;
			return bytes;
		},
		[](std::size_t at, unsigned byte, const std::string &bytes) {
			if (digit(byte)) // the rest of the run, all taken
				return value(bytes);
			if (at == 0)
				return failure(not_an_integer, bytes.substr(1));
			return number(0, bytes.substr(1 + at));
		});
}

// After a '+', digits 1 to 9 and 0 over and over: the value of those
// before the byte, if they are few enough.
TEST(Reader, DigitsEndAtAnyOtherByte)
{
	try_every_byte_everywhere(
		[](std::size_t at, char byte) {
			std::string bytes = "+";
			for (std::size_t i = 0; i < run_length; ++i)
				bytes += i == at ? byte : "1234567890"[i % 10];
			return bytes;
		},
		[](std::size_t at, unsigned byte, const std::string &bytes) {
			if (digit(byte)) // all of the run taken
				return value(bytes);
			if (at == 0)
				return failure(not_an_integer, bytes.substr(1));
			return value(bytes.substr(0, 1 + at), bytes.substr(1 + at));
		});
}

// A number whose digits the first read ends in the middle of, the rest
// coming with the second: its value is that of all of them, kept from
// growing past the range however many there are.
struct Split {
	std::string before; // the end of the first block
	std::string after;  // the start of the second, the end of the file
	Read read;
};

const Split splits[] = {
	// 2^64 + 5: a magnitude that grew unchecked in 64 bits would wrap
	// to 5.
	{"1844674407", "3709551621", failure(out_of_range)},
	{"-1844674407", "3709551621", failure(out_of_range)},
	{"1", "8446744073709551621", failure(out_of_range)},
	{"1844674407370955162", "1", failure(out_of_range)},
	{"1844674407", "3709551621 rest", failure(out_of_range, " rest")},
	// 2^63 and 2^32, which a narrower magnitude would wrap.
	{"9223372036", "854775808", failure(out_of_range)},
	{"429496729", "6", failure(out_of_range)},
	{"214748364", "7", number(2147483647)},
	{"214748364", "8", failure(out_of_range)},
	{"-214748364", "8", number(-2147483647 - 1)},
	{"-214748364", "9", failure(out_of_range)},
	{"0000000000", "0000000042", number(42)},
	{"-", "5", number(-5)},
	{"12", "abc", number(12, "abc")},
};

TEST(Reader, NumberSplitAcrossTwoReads)
{
	for (const Split &split : splits) {
		const std::string where = "after " + shown(split.before) + " then " + shown(split.after);
		const child::SharedFile file(std::string(block - split.before.size(), ' ') + split.before +
					     split.after);
		const std::unique_ptr<Input> input = input_over(file.descriptor());
		// The first read, the one that read_number would make.
		ASSERT_TRUE(input->refill()) << where;
		ASSERT_EQ(input->buffered().size(), block) << where;
		ASSERT_TRUE(input->buffered().ends_with(split.before)) << where;
		Read read = next_number(*input);
		read.rest = rest_of(*input);
		EXPECT_EQ(read, split.read) << where;
	}
}

// Input opened with O_DIRECT is read only into a block whose address is
// aligned as the device asks, to 4096 bytes at the most: wherever the
// storage lies, the block is aligned to that, and there is room for it.
// The Input here lies a few bytes into a page, so that its storage is
// not aligned even to 512, and fills its allocation, so that
// AddressSanitizer sees a read past its end; every build sees the block
// end past the Input's own bytes.
TEST(Reader, DirectInputIsReadIntoABlockAlignedToAPage)
{
	// Bytes that tell each place from the next page's.
	std::string text;
	for (std::size_t i = 0; i < 2 * block; ++i)
		text += static_cast<char>('a' + i % 23);
	const child::SharedFile file(text, true);
	if (file.descriptor() < 0)
		GTEST_SKIP() << "the temporary folder's file system refuses O_DIRECT";
	constexpr std::align_val_t page{4096};
	constexpr std::size_t into_the_page = alignof(Input);
	const auto release = [](void *place) { ::operator delete(place, page); };
	const std::unique_ptr<void, decltype(release)> place(
		::operator new(into_the_page + sizeof(Input), page), release);
	auto *const input = new (static_cast<char *>(place.get()) + into_the_page) Input(file.descriptor());
	ASSERT_TRUE(input->refill());
	const std::string_view read = input->buffered();
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(read.data()) % 4096, 0U);
	const char *const input_end = reinterpret_cast<const char *>(input) + sizeof(Input);
	EXPECT_LE(read.data() + read.size(), input_end) << "the block runs past the Input";
	EXPECT_TRUE(read == std::string_view(text).substr(0, block)) << "not the first block of the file";
}

// The numbers of a file whose last block holds a few bytes only: once they
// are read and the input seeks back, the file's offset is just past the last
// byte taken. The rest of the buffer still holds the block before, made
// to be of the same kind as the last bytes, so that a reader that took a
// byte past those held would take it for part of the run.
struct Ending {
	std::string name;
	std::string file;
	std::vector<Read> reads;
	std::size_t left = 0; // bytes after the offset
};

std::vector<Ending> endings()
{
	const std::string spaces(block, ' ');
	std::vector<Ending> all = {
		{"number_ends_the_file", spaces.substr(2) + "12345", {number(12345)}},
		{"a_line_end_after_the_number", spaces.substr(2) + "12345\n", {number(12345)}, 1},
		{"then_the_end", spaces.substr(2) + "12345", {number(12345), failure(end_of_input)}},
	};
	// The first block of each kind, whose start stays in the buffer past
	// the last block's bytes: zeros, digits too, and white space.
	const std::string zeros(24, '0');
	const std::string before_digits = zeros + spaces.substr(zeros.size() + 2) + "12";
	const std::string before_zeros = zeros + spaces.substr(zeros.size() + 3) + "-00";
	const std::string before_white_space = "5" + spaces.substr(1);
	constexpr std::string_view digits = "123456789012345";
	for (std::size_t held = 1; held <= digits.size(); ++held) {
		const std::string last = std::to_string(held) + "_bytes_in_the_last_block";
		const std::string tail(digits.substr(0, held));
		all.push_back({"digits_" + last, before_digits + tail, {number(0), value("12" + tail)}});
		all.push_back(
			{"zeros_" + last, before_zeros + std::string(held, '0'), {number(0), number(0)}});
		all.push_back({"white_space_" + last,
			       before_white_space + std::string(held, ' '),
			       {number(5), failure(end_of_input)}});
	}
	return all;
}

TEST(Reader, OffsetEndsJustPastTheLastByteTaken)
{
	for (const Ending &e : endings()) {
		EXPECT_GT(e.file.size(), block) << e.name << ": the file ends within the first block";
		const child::SharedFile file(e.file);
		const std::unique_ptr<Input> input = input_over(file.descriptor());
		for (const Read &expected : e.reads)
			EXPECT_EQ(next_number(*input), expected) << e.name;
		EXPECT_TRUE(input->seek_back()) << e.name;
		EXPECT_EQ(input->error(), 0) << e.name;
		EXPECT_EQ(file.offset(), static_cast<long long>(e.file.size() - e.left)) << e.name;
	}
}

// A read that a signal interrupts, its handler installed without
// SA_RESTART, is made again; if the input has ended meanwhile, that is the
// end of the input and no error. The read waits on a thread of its own,
// so that a reader that never stopped fails the test at its time-out.
TEST(Reader, InterruptedReadThenTheEnd)
{
	child::Pipe pipe;
	const child::ClosingAlarm alarm(pipe.release_writer());
	// Shared with the thread, which outlives the test if it never ends.
	const std::shared_ptr<Input> input = std::make_shared<Input>(pipe.reader());
	std::promise<long> started;
	std::future<long> thread_id = started.get_future();
	std::promise<Read> done;
	std::future<Read> result = done.get_future();
	std::thread reader([input, started = std::move(started), done = std::move(done)]() mutable {
		started.set_value(child::thread_id());
		done.set_value(next_number(*input));
	});
	const long id = thread_id.get();
	const auto deadline = std::chrono::steady_clock::now() + child::timeout();
	while (!child::waits_reading(id, pipe.reader()) && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_TRUE(child::waits_reading(id, pipe.reader())) << "the thread never waited in its read";
	child::ClosingAlarm::send(reader);
	if (result.wait_for(child::timeout()) == std::future_status::timeout) {
		reader.detach();
		FAIL() << "read_number still reads, long after the input ended";
	}
	reader.join();
	EXPECT_EQ(child::ClosingAlarm::runs(), 1);
	EXPECT_EQ(result.get(), failure(end_of_input));
}

// Output holds 64 bytes; a longer text is written in pieces, all of it
// and in order, whether it comes at once or in pieces of any size.
TEST(Output, LongerTextArrivesWholeAndInOrder)
{
	std::string text;
	for (int i = 0; text.size() < 1000; ++i)
		text += std::to_string(i) + (i % 10 == 9 ? '\n' : ' ');
	const std::size_t sizes[] = {text.size(), 1, 63, 64, 65, 7, 128, 129, 200};
	for (const std::size_t first : sizes) {
		child::Pipe pipe;
		Output output(pipe.writer(), nothing_read);
		std::string_view left = text;
		for (std::size_t i = 0; !left.empty(); ++i) {
			const std::size_t size =
				std::min(i == 0 ? first : sizes[i % std::size(sizes)], left.size());
			output.write(left.substr(0, size));
			left.remove_prefix(size);
		}
		EXPECT_TRUE(output.flush());
		EXPECT_EQ(output.error(), 0);
		pipe.close_writer();
		EXPECT_EQ(pipe.read_to_end(), text) << "the first piece " << first << " bytes";
	}
}

TEST(Output, NumbersInDecimal)
{
	const std::pair<std::int64_t, std::string> numbers[] = {
		{std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
		{std::numeric_limits<std::int64_t>::min() + 1, "-9223372036854775807"},
		{std::int64_t{INT32_MIN} - 1, "-2147483649"},
		{INT32_MIN, "-2147483648"},
		{-10, "-10"},
		{-1, "-1"},
		{0, "0"},
		{1, "1"},
		{9, "9"},
		{10, "10"},
		{INT32_MAX, "2147483647"},
		{std::int64_t{INT32_MAX} + 1, "2147483648"},
		{UINT32_MAX, "4294967295"},
		{std::int64_t{UINT32_MAX} + 1, "4294967296"},
		{std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
	};
	for (const auto &[value, decimal] : numbers) {
		child::Pipe pipe;
		Output output(pipe.writer(), nothing_read);
		output.write(value);
		EXPECT_TRUE(output.flush());
		pipe.close_writer();
		EXPECT_EQ(pipe.read_to_end(), decimal) << value;
	}
}

// With SIGPIPE ignored, a write to a pipe whose reader has gone fails
// with EPIPE, and nothing is written after that: the descriptor, moved on
// to a pipe that is read, gets nothing more from the same Output.
TEST(Output, AfterAFailedFlushNothingIsWritten)
{
	const child::SigpipeIgnored ignored;
	child::Pipe gone;
	gone.close_reader();
	Output output(gone.writer(), nothing_read);
	output.write("7-3=4");
	EXPECT_FALSE(output.flush());
	EXPECT_EQ(output.error(), EPIPE);

	child::Pipe read_here;
	child::redirect(read_here.writer(), gone.writer());
	output.write(std::string(200, 'x')); // more than the buffer holds
	output.write(std::int64_t{42});
	EXPECT_FALSE(output.flush());
	EXPECT_EQ(output.error(), EPIPE);
	// Another Output shows that the descriptor now writes to that pipe.
	Output other(gone.writer(), nothing_read);
	other.write("ok");
	EXPECT_TRUE(other.flush());
	gone.close_writer();
	read_here.close_writer();
	EXPECT_EQ(read_here.read_to_end(), "ok");
}

} // namespace
