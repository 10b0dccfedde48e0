// A read or a write interrupted by a stop and a continue (Ctrl-Z and `fg`)
// carries on as if nothing happened. On a socket with a time-out, Linux
// ends the waiting call with EINTR then, even with no signal handler.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using expect::prompts;

class Interrupted : public testing::Test {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors") || child::lacks("signals"))
			GTEST_SKIP() << "the program, as run here, cannot be stopped waiting on a socket";
	}
};

struct Wait {
	const char *name;
	std::string sent; // before the program waits
	std::string seen; // what it has written by then
};

void PrintTo(const Wait &w, std::ostream *os)
{
	*os << w.name;
}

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
	const child::Result r = s.finish();
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, prompts + "7-3=4");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, InterruptedRead, testing::ValuesIn(waits), expect::case_name<Wait>);

// Standard output is a socket that is full before the program starts, so
// that its first prompt waits until the test reads.
TEST_F(Interrupted, WriteCarriesOn)
{
	child::Options options;
	options.out = {child::Stream::socket, "", -1, 0};
	child::Session s = child::Session::start(options);
	s.send("7\n3\n");
	s.stop_and_continue();
	const child::Result r = s.finish();
	ASSERT_FALSE(r.timed_out);
	EXPECT_TRUE(r.out.starts_with('\0')) << "the socket was not full";
	EXPECT_EQ(expect::after_filler(r.out), prompts + "7-3=4");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.exit_code, 0);
}

} // namespace
