// Runs the link-and-evaluation fuzz target over its fixed corpus and a
// reproducible stream of pseudo-random programs, so that its invariants are
// checked in every build, with or without libFuzzer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

TEST(LinkFuzzCorpus, InvariantsHoldOverTheCorpus)
{
    const QDir dir(QStringLiteral(TOVREL_LINK_CORPUS));
    const auto names = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << "no corpus in " << TOVREL_LINK_CORPUS;
    for (const auto& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto input = ReadAll(dir.filePath(name));
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}

TEST(LinkFuzzCorpus, InvariantsHoldOverRandomPrograms)
{
    // Steps biased towards what matters: opcodes 0-4, senders, lengths
    // around the limits, and reply-like bytes.
    std::mt19937 random(6869);
    const std::array<std::uint8_t, 8> alphabet = {0x00, 0xA0, 0xFF, '0', 'V', 'E', 'P', 0x01};
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> input(static_cast<std::size_t>(random() % 400));
        for (auto& b : input)
            b = (random() % 3) ? alphabet[random() % alphabet.size()] : static_cast<std::uint8_t>(random());
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}
