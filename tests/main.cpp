// GoogleTest's entry point, without the line that gtest_main prints
// before every run.

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
