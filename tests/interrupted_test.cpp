// A read or a write interrupted by a stop and a continue (Ctrl-Z and `fg`)
// carries on as if nothing happened. On a socket with a time-out, Linux
// ends the waiting call with EINTR then, even with no signal handler.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using expect::prompts;

class Interrupted : public testing::Test {
protected:
	void SetUp() override { TEST_NEEDS(descriptors, signals); }
};

struct Wait {
	const char *name;
	std::string sent; // before the program waits
	std::string seen; // what it has written by then
};

const Wait waits[] = {
	{"for_the_first_number", "", expect::first_prompt},
	{"for_the_second_number", "7\n", prompts},
};

class InterruptedRead : public Interrupted, public testing::WithParamInterface<Wait> {};

TEST_P(InterruptedRead, CarriesOn)
{
	const Wait &w = GetParam();
	child::Options options;
	options.in.kind = child::Stream::socket;
	child::Session s = child::Session::start(options);
	s.send(w.sent);
	EXPECT_EQ(s.read_until(w.seen), w.seen);
	s.stop_and_continue();
	s.send(std::string("7\n3\n").substr(w.sent.size()));
	expect::outcome(s.finish(), expect::answer("7-3=4"));
}

INSTANTIATE_TEST_SUITE_P(Table, InterruptedRead, testing::ValuesIn(waits), expect::case_name<Wait>);

// A read interrupted and made again leaves errno saying EINTR, and a write
// that then takes nothing must not be taken for another interrupted one,
// to be made again forever: it is a full device. Standard output takes
// the first prompt, then nothing; the input ends right after the first
// number, so that no call, such as a move of the offset, sets errno
// between the read and the second prompt's write.
TEST_F(Interrupted, ReadThenAWriteThatTakesNothingIsAFullDevice)
{
	TEST_NEEDS(failing_file_system);
	child::Options options;
	options.in.kind = child::Stream::socket;
	options.out = {child::Stream::file, expect::failing_file_system().path("takes-the-first-write")};
	child::Session s = child::Session::start(options);
	s.wait_until_reading();
	s.stop_and_continue();
	s.send("7");
	s.close_input();
	const child::Result r = s.finish();
	ASSERT_FALSE(r.timed_out) << "the program kept writing";
	expect::outcome(r, expect::failure("", "write error: No space left on device"));
}

// Standard output is a socket that is full before the program starts, so
// that its first prompt waits until the test reads. The stop comes once
// the program waits in that write: not in a sleep of its own start, as an
// emulator's may be.
TEST_F(Interrupted, WriteCarriesOn)
{
	child::Options options;
	options.out = {child::Stream::socket, "", -1, 0};
	child::Session s = child::Session::start(options);
	s.send("7\n3\n");
	s.wait_until_writing();
	s.stop_and_continue();
	const child::Result r = s.finish();
	expect::outcome(expect::after_filler(r), expect::answer("7-3=4"));
	EXPECT_TRUE(r.out.starts_with('\0')) << "the socket was not full";
}

} // namespace
