// Standard descriptors that are closed, full, broken or not readable: a
// clear error line, if standard error can take one, and status 1.

#include "child.hpp"
#include "expect.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

namespace {

using child::Redirect;
using child::Stream;
using expect::error;
using expect::first_prompt;

struct Case {
	const char *name;
	child::Options options;
	std::string out;
	std::string err;
};

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

const Redirect piped{Stream::pipe, ""};
const Redirect closed{Stream::closed, ""};
const Redirect full{Stream::file, "/dev/full"};
const Redirect directory{Stream::file, "/"};

child::Options on(const Redirect &in, const Redirect &out, const Redirect &err)
{
	child::Options options;
	options.in = in;
	options.out = out;
	options.err = err;
	return options;
}

const Case cases[] = {
	{"input_closed", on(closed, piped, piped), first_prompt, error("read error: Bad file descriptor")},
	{"input_directory", on(directory, piped, piped), first_prompt, error("read error: Is a directory")},
	{"output_closed", on(piped, closed, piped), "", error("write error: Bad file descriptor")},
	{"output_full", on(piped, full, piped), "", error("write error: No space left on device")},
	{"output_full_error_closed", on(piped, full, closed), "", ""},
	{"output_closed_error_full", on(piped, closed, full), "", ""},
	{"input_closed_error_closed", on(closed, piped, closed), first_prompt, ""},
};

class Surroundings : public testing::TestWithParam<Case> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
	}
};

TEST_P(Surroundings, FailWithStatusOne)
{
	const Case &c = GetParam();
	const child::Result r = child::run("7\n3\n", c.options);
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Surroundings, testing::ValuesIn(cases), expect::case_name<Case>);

// A reader that has gone away may end the program by SIGPIPE, as it
// would any Unix tool, or the program reports the failed write.
TEST_F(Surroundings, ReaderGoneEndsTheProgram)
{
	const child::Result r = child::run("7\n3\n", on(piped, {Stream::broken_pipe, ""}, piped));
	ASSERT_FALSE(r.timed_out);
	if (r.signal != 0) {
		EXPECT_EQ(r.signal, SIGPIPE);
		EXPECT_EQ(r.err, "");
	} else {
		EXPECT_EQ(r.exit_code, 1);
		EXPECT_EQ(r.err, error("write error: Broken pipe"));
	}
}

} // namespace
