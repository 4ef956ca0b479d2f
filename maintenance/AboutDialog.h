#pragma once
// The About box of both programs: name, version, the maker's web link and "Check For Updates",
// which the program reveals once its update checker is ready.

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutDialog : public QDialog
{
    Q_OBJECT
public:
    TAboutDialog(const QString &programName, const QString &version, const QString &webAddress,
                 QWidget *parent = nullptr);

    QLabel *NameLabel = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *LinkLabel = nullptr;
    QPushButton *CheckUpdatesButton = nullptr; // hidden until the program shows it
    QPushButton *OkButton = nullptr;

signals:
    void checkForUpdates();
};
