#pragma once
// A test with the emulated converter on a pseudo-terminal of its own,
// skipped where there are none.

#include <QString>
#include <gtest/gtest.h>

#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"

namespace tovrel::testing {

class PtyEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!emulator::PtySupported())
            GTEST_SKIP() << "no pseudo-terminals on this platform";
        QString error;
        ASSERT_TRUE(emu.StartPty({}, &error)) << error.toStdString();
    }

    // Whether this SetUp skipped the test or failed: a derived SetUp stops there.
    bool SetUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    emulator::Emulator emu;
};

}  // namespace tovrel::testing
