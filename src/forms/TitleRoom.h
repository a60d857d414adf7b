#pragma once
// A fixed-size dialog as wide as its title needs: a window manager draws the
// title in its bar beside the bar's buttons and cuts what does not fit.

class QWidget;

namespace tovrel::forms {

// The width a title bar needs for the whole of `window`'s title: the title
// in a bold font the size of the application's, and room for the window
// icon and three buttons.
int TitleRoom(const QWidget& window);

// Makes `window` at least TitleRoom wide. Its layout (a fixed-size one sets
// the window's width from its contents) carries the width.
void WidenForTitle(QWidget& window);

}  // namespace tovrel::forms
