// Runs the de-framers' fuzz target over a fixed corpus and a reproducible
// stream of pseudo-random inputs, so the target's contracts are checked in
// every build, with or without libFuzzer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(DeframeFuzzCorpus, ContractsHold)
{
    std::vector<std::vector<std::uint8_t>> corpus = {
        {},
        {0xA0},
        {0xFF, 0xA0, 0xFF, 0xA0},
        {0x13, 0xA0, '0', '0', 'T', '+', '0', '5', 0xFF, 0x11},
        std::vector<std::uint8_t>(2048, 0xA0),
        std::vector<std::uint8_t>(2048, 0xFF),
    };
    std::mt19937 random(6869);
    std::uniform_int_distribution<int> size(0, 1100);
    const std::array<std::uint8_t, 6> alphabet = {0x00, 0xA0, 0xFF, '0', 'G', 0x56};
    for (int i = 0; i < 500; ++i) {
        std::vector<std::uint8_t> input(static_cast<std::size_t>(size(random)));
        for (auto& b : input)
            b = (random() & 1) ? alphabet[random() % alphabet.size()] : static_cast<std::uint8_t>(random());
        corpus.push_back(std::move(input));
    }
    for (const auto& input : corpus)
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}
