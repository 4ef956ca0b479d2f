#include "MainUnit.h"
#include "NoiseSnrForm.h"

#include <QAction>
#include <QMenu>

void TMainForm::buildNoiseSnr()
{
    // Its own window, created once; closing it hides it and a running phase goes on.
    auto *form = new TNoiseSnrForm(*m_session, this);
    QAction *item = OptionsMenu->addAction(QStringLiteral("&Noise and SNR"));
    item->setObjectName(QStringLiteral("NoiseSnrItem"));
    connect(item, &QAction::triggered, form, [form] {
        form->show();
        form->raise();
        form->activateWindow();
    });
}
