#pragma once
// The main window's keyboard: Ctrl+Q for «Выход». The tab order (the top
// row, then each row of the two groups, its fields and then its
// «Сохранить», the password controls, the command buttons) and the
// mnemonics stand in UNTPclk.ui. Enter in a field sends
// nothing: no button of the main window is a default button, so a write
// always comes from a click or a mnemonic.

namespace tovrel::forms {

class TFmainWin;

void SetUpKeyboard(TFmainWin& window);

}  // namespace tovrel::forms
