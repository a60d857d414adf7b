#pragma once
// What a screen reader announces for the main window's controls whose own
// text does not say what they hold: each parameter field by the name the
// value messages give it ("IP-адрес шлюза, группа 1", "Часовой пояс, ч"),
// and the two serial-port buttons, which show only a picture, by their hints.

namespace tovrel::forms {

class TFmainWin;

// Names the controls of `window`; runs once its controls exist.
void NameForScreenReaders(TFmainWin& window);

}  // namespace tovrel::forms
