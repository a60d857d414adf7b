#pragma once
// The program's pictures: the program icon (window, About box), rendered at
// build time from packaging/icons/tovrel.svg - the same drawing the desktop
// theme and the Windows icon resource carry - and the two glyphs of the
// serial-port speed buttons, drawn in code.

#include <QIcon>
#include <QPixmap>

namespace tovrel::forms {

// The program icon at `size` x `size` pixels (at most 64), and as an icon
// with every size compiled in; a size is read when it is first shown.
QPixmap ProgramPixmap(int size);
QIcon ProgramIcon();

// Glyphs of SBOpenPort (a plug going into its socket) and SBClosePort (the
// plug pulled out).
QIcon OpenPortGlyph();
QIcon ClosePortGlyph();

}  // namespace tovrel::forms
