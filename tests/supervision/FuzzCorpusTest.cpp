// Runs the read-all scan's fuzz target over a fixed corpus and a
// reproducible stream of pseudo-random inputs, in every build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

// Declared by hand, as the fuzz entry point has no header; the C linkage must match its
// definition.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(ReadAllFuzzCorpus, ContractsHold)
{
    // The 2048-byte inputs exceed the target's 1024-byte copy, so they are cut there but scanned
    // whole in its last run.
    std::vector<std::vector<std::uint8_t>> corpus = {
        {},
        {'G'},
        {'T'},
        {'N', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'},
        {0xA0, '0', '0', 'G', '1', '9', '2', 0, 'M', 'C', 'S', 'T', '+', 0, 'Z', '$', 'F'},
        std::vector<std::uint8_t>(2048, 'Z'),
        std::vector<std::uint8_t>(2048, 'G'),
    };
    // The fixed seed lets a failing input come up again on the next run.
    std::mt19937 random(6869);
    std::uniform_int_distribution<int> size(0, 1100);
    const std::array<std::uint8_t, 14> alphabet = {0x00, 0xA0, 'G', 'M', 'C', 'S', 'T',
                                                   'N',  'D',  'Z', '+', '-', '0', '9'};
    for (int i = 0; i < 500; ++i) {
        std::vector<std::uint8_t> input(static_cast<std::size_t>(size(random)));
        // Three bytes in four come from the alphabet, so that field letters, signs and digits meet
        // often.
        for (auto& b : input)
            b = (random() % 4) ? alphabet[random() % alphabet.size()] : static_cast<std::uint8_t>(random());
        corpus.push_back(std::move(input));
    }
    // A broken contract aborts the whole process inside the target; it does not show up as a
    // failed expectation.
    for (const auto& input : corpus)
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}
