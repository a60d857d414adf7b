// libFuzzer entry point.
#include "emulator/FuzzOneInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tovrel::emulator::FuzzOneInput(data, size);
    // libFuzzer expects 0 here; a broken property aborts before this.
    return 0;
}
