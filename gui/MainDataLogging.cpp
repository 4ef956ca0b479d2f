#include "DataLogForm.h"
#include "MainUnit.h"
#include "TuningSession.h"

#include <QAction>
#include <QMenu>

void TMainForm::buildDataLogging()
{
    // Its own window, created once; closing it hides it and an open log goes on.
    auto *form = new TDataLogForm(*m_session, this);
    QAction *item = OptionsMenu->addAction(QStringLiteral("&Data Logging"));
    item->setObjectName(QStringLiteral("DataLoggingItem"));
    connect(item, &QAction::triggered, form, [form] {
        form->show();
        form->raise();
        form->activateWindow();
    });
}
