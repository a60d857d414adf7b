#include "forms/ScreenReader.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "commands/Requests.h"
#include "commands/Values.h"
#include "forms/UNTPclk.h"

namespace tovrel::forms {

void NameForScreenReaders(TFmainWin& window)
{
    for (std::size_t i = 0; i < commands::kParamWrites.size(); ++i) {
        const commands::ParamWrite& param = commands::kParamWrites[i];
        const std::vector<QWidget*> controls = window.ParamControls(i);
        if (controls.size() == 1) {
            const QString name = QString::fromUtf8(commands::FieldName(param));
            controls.front()->setAccessibleName(name);
            // An editable box's edit takes the focus, and on Linux a box
            // announces its text, not its name: the edit is named too.
            if (auto* box = qobject_cast<QComboBox*>(controls.front()); box && box->lineEdit())
                box->lineEdit()->setAccessibleName(name);
            continue;
        }
        for (std::size_t g = 0; g < controls.size(); ++g)
            controls[g]->setAccessibleName(QString::fromStdString(commands::GroupFieldName(param, g)));
    }
    // A picture button's hint is what it does.
    for (const char* name : {"SBOpenPort", "SBClosePort"})
        if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name)))
            button->setAccessibleName(button->toolTip());
}

}  // namespace tovrel::forms
