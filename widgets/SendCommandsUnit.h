#pragma once
// The command log window ("Send Commands"): one line of hex bytes per command report written
// to the CT while the window is open, with save, clear and close.

#include "KvnTypes.h"

#include <QWidget>

class QListWidget;
class QPushButton;

// The log line of one report: its first 37 bytes, each as two upper-case hex digits and a space.
QString CommandLogLine(const TKvnByteArray &command);

class TSendCommands : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LoggedBytes = 37;

    explicit TSendCommands(QWidget *parent = nullptr);

    QListWidget *CommandList = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *ClearButton = nullptr;
    QPushButton *CloseButton = nullptr;

    // Position when last closed, restored at the next show.
    int FRunLeft = 0;
    int FRunTop = 0;
    bool FRunLTApply = false;

    // Appends the report's line and selects it, so the list scrolls along.
    void AddCommand(const TKvnByteArray &command);
    QStringList lines() const;

signals:
    // The window was closed: whoever feeds it stops (nothing is logged while it is closed).
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void SaveButtonClick();
    void addLine(const QString &line);
};
