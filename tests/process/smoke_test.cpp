/*
 * Passes when one run of SYSTAB_BIN exits with 0, whatever it prints.
 */
#include <gtest/gtest.h>
#include "support/process.hpp"
TEST(Smoke, SystabRuns) { EXPECT_EQ(testing_support::run_program(SYSTAB_BIN).exit_code, 0); }
