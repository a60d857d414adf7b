#pragma once
// The top of every handler: runs the handler's body and shows an error that
// ends it in the application's exception display. The application goes on;
// nothing is rolled back. No exception leaves a guarded body, so none crosses
// a Qt signal, slot or event boundary.

#include <QString>
#include <exception>
#include <utility>

#include "platform/IntConv.h"
#include "forms/Notifier.h"

namespace tovrel::forms {

template <class Body>
void Guarded(Notifier& notifier, Body&& body) noexcept
{
    QString text;
    try {
        std::forward<Body>(body)();
        return;
    } catch (const PlatformError& e) {
        text = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // Not one of ours: shown all the same, so the operator sees something.
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // Anything else is shown as an error with an empty text.
    }
    try {
        notifier.ShowException(text);
    } catch (...) {
        // The display itself failed; there is nowhere left to report it.
    }
}

}  // namespace tovrel::forms
