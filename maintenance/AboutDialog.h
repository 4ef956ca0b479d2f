#pragma once
// The About box of both programs: name, version, the maker's web link and "Check For Updates",
// which the program reveals once its update checker is ready; the OpenGL renderer when the
// program has a 3D view.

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
    QLabel *RendererLabel = nullptr; // hidden until the program names its graphics renderer
    QPushButton *CheckUpdatesButton = nullptr; // hidden until the program shows it
    QPushButton *OkButton = nullptr;

    // The OpenGL renderer the program draws with, and whether it renders in software (a user
    // who reports slowness then tells which path they are on).
    void SetRenderer(const QString &renderer, bool software);

signals:
    void checkForUpdates();
};
