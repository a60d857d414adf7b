// A double beyond the range of the integer it is converted to. The
// sanitizer build must report it: GCC's -fsanitize=undefined alone does
// not, and a profile's huge number once reached such a conversion unseen.
#include <cstdio>

namespace {

volatile double g_huge = 1e300;

}  // namespace

int main()
{
    const auto converted = static_cast<long long>(g_huge);
    std::printf("converted without a report: %lld\n", converted);
    return 0;
}
