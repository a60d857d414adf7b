#include "forms/FontWarmUp.h"

#ifdef TOVREL_HAVE_FONTCONFIG
#include <clocale>
#include <fontconfig/fontconfig.h>
#endif

namespace tovrel::forms {

FontWarmUp::FontWarmUp()
{
#ifdef TOVREL_HAVE_FONTCONFIG
    // QApplication sets the locale from the environment as it starts, and
    // fontconfig reads numbers in its files through the locale: set it
    // first, the same way, so that it never changes while the worker reads.
    std::setlocale(LC_ALL, "");
    // FcInit loads the configuration and the font caches once per process;
    // Qt's font database calls it again and then finds them loaded. Should
    // both run at once, fontconfig keeps one of the two and frees the other.
    m_thread = std::thread([] { FcInit(); });
#endif
}

void FontWarmUp::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

FontWarmUp::~FontWarmUp()
{
    Wait();
}

}  // namespace tovrel::forms
