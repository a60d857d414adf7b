#pragma once
// A parameter row's texts for request tables: Source({"192", "168", "0", "1"}).

#include <cstddef>
#include <initializer_list>

#include "commands/Requests.h"

namespace tovrel::test {

inline commands::ParamSource Source(std::initializer_list<const char*> texts)
{
    commands::ParamSource source;
    std::size_t i = 0;
    for (const char* t : texts)
        source.texts[i++] = t;
    return source;
}

}  // namespace tovrel::test
