// Fuzz target of the read-all letter scan over any ReplyCopy contents and
// either scan limit: no crash, no read past the copy, and the contracts hold
// (fields in decode order, each at most once; address groups of at most
// three characters without NUL; texts without NUL; a list index inside its
// list or -1).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/IntConv.h"
#include "supervision/ReadAllDecoding.h"

using namespace tovrel;
using namespace tovrel::supervision;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Run(const std::vector<std::uint8_t>& copy, std::size_t limit)
{
    const auto values = ScanReadAllReply(copy, limit);
    Check(values.size() <= kReadAllOrder.size());
    int previous = -1;
    for (const auto& v : values) {
        Check(static_cast<int>(v.field) > previous);
        previous = static_cast<int>(v.field);
        if (IsAddressField(v.field)) {
            Check(v.text.empty());
            for (const auto& g : v.groups) {
                Check(g.size() <= 3);
                Check(g.find('\0') == std::string::npos);
            }
        } else {
            Check(v.text.size() < copy.size() || copy.empty());
            Check(v.text.find('\0') == std::string::npos);
            try {
                const int index = ListIndex(v.field, v.text);
                const int items = v.field == ReadAllField::SecondError ? kSecondErrorItems
                                  : v.field == ReadAllField::TimeZone  ? kTimeZoneItems
                                                                       : 0;
                Check(index == -1 || (index >= 0 && index < items));
            } catch (const ConversionError&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly what the window scans: a 1024-byte copy, zero behind the input.
    std::vector<std::uint8_t> copy(1024, 0);
    std::copy_n(data, size < copy.size() ? size : copy.size(), copy.begin());
    Run(copy, kSerialScanLimit);
    Run(copy, kLanScanLimit);
    // And the input alone, so that a field running into the end is tried.
    Run(std::vector<std::uint8_t>(data, data + size), kSerialScanLimit);
    return 0;
}
