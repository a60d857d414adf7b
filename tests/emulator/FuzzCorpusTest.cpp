// The fuzz target's seed corpus, run as a plain test: every input goes
// through the same entry point libFuzzer drives, which aborts when a
// property of the parsers or the model does not hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "emulator/FuzzOneInput.h"

TEST(emulator_fuzz, CorpusRunsClean)
{
    std::size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TOVREL_EMULATOR_CORPUS)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        tovrel::emulator::FuzzOneInput(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0u) << "no corpus at " << TOVREL_EMULATOR_CORPUS;
}
