#pragma once
// Qt on Linux names a combo box by its current text ("3.3 V"); the caption reaches a screen
// reader through the buddy label's relation, and through the description for readers that do
// not follow relations. Give every combo box its caption this way.

#include <QComboBox>
#include <QString>

namespace Widgets {

inline void SetComboCaption(QComboBox *combo, const QString &caption)
{
    combo->setAccessibleName(caption);
    combo->setAccessibleDescription(caption);
}

} // namespace Widgets
