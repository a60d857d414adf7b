#pragma once
// The program's pictures, drawn in code so that every size is sharp and no
// image file has to be kept in step: the program icon (window, About box,
// the Windows icon resource is written from it) and the two glyphs of the
// serial-port speed buttons.

#include <QIcon>
#include <QPixmap>

namespace tovrel::forms {

// The program icon at `size` x `size` pixels.
QPixmap ProgramPixmap(int size);
QIcon ProgramIcon();

// Glyphs of SBOpenPort (a plug going into its socket) and SBClosePort (the
// plug pulled out).
QIcon OpenPortGlyph();
QIcon ClosePortGlyph();

}  // namespace tovrel::forms
