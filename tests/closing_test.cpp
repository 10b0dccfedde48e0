// Standard output is closed at the end and the close is checked: a file
// system that reports a failed write only when the file is closed, as NFS
// does for quota, a full disk or an I/O error, must not pass for success.

#include "child.hpp"
#include "expect.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Close {
	const char *name; // of a file on the failing file system: its error
	std::string err;
	int status;
};

void PrintTo(const Close &c, std::ostream *os)
{
	*os << c.name;
}

const Close closes[] = {
	{"EIO", expect::error("write error: Input/output error"), 1},
	{"ENOSPC", expect::error("write error: No space left on device"), 1},
	{"ok", "", 0},
};

class ClosingOutput : public testing::TestWithParam<Close> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
		if (!fs_.unavailable.empty())
			GTEST_SKIP() << "no failing file system here: " << fs_.unavailable;
	}

	child::FailingFileSystem fs_;
};

TEST_P(ClosingOutput, FailureIsReported)
{
	const Close &c = GetParam();
	child::Options options;
	options.out = {child::Stream::file, fs_.path(c.name)};
	const child::Result r = child::run("7\n3\n", options);
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(r.exit_code, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingOutput, testing::ValuesIn(closes), expect::case_name<Close>);

} // namespace
