// Runs a test under the process locale its parameter names (letters beyond
// A-Z fold there, decimals take a comma), and puts "C" back afterwards.
#ifndef VINDREL_TESTS_SUPPORT_UNDER_LOCALE_H
#define VINDREL_TESTS_SUPPORT_UNDER_LOCALE_H

#include <gtest/gtest.h>

#include <clocale>

class UnderLocale : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (std::setlocale(LC_ALL, GetParam()) == nullptr)
            GTEST_SKIP() << "locale " << GetParam() << " is not installed (Debian: locales-all)";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

#endif
