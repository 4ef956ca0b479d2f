#pragma once
// The "Korvan Web Updates" window and its rows. Widgets only: what a click means is decided
// by TWebUpdater, which owns the window.

#include <QDialog>
#include <QFrame>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
struct TWebUpdateProfile;

// One offered program: its row of the list and the state of its download or installation.
class TUpdateItemClass : public QFrame
{
    Q_OBJECT
public:
    TUpdateItemClass(const QString &displayName, const QString &regName, const QString &version, const QString &link,
                     bool installOnly, bool mainGui, int index, QWidget *parent);

    QString FLink;
    QString FRegName;
    QString FDisplayName;
    QString FVersion;
    int FItemIndex = 0;
    bool FInstallOnly = false;
    bool FMainGui = false;
    bool FDownloading = false;
    bool ItemError = false;
    bool MD5Error = false;
    bool CancelDownload = false;
    QString InstallFile;

    QLabel *Label = nullptr;
    QFrame *Separators[3] = {};
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ItemButton = nullptr;
    QPushButton *OptionsButton = nullptr;

    void SetColour(const QColor &colour);
    void SetErrorBar(bool error);
    // Downloaded: the row now installs this file.
    void MakeInstallOnly(const QString &installFile);
    void DisableItem();
    void ClearError();

signals:
    void actionClicked(int index);
    void optionsClicked(int index);
};

class TWebUpdaterDialog : public QDialog
{
    Q_OBJECT
public:
    TWebUpdaterDialog(const TWebUpdateProfile &profile, QWidget *parent = nullptr);

    QLabel *Heading = nullptr;
    QLabel *InsecureLabel = nullptr; // shown while the server is reached over plain http
    QScrollArea *ScrollBox = nullptr;
    QCheckBox *DontShowCheck = nullptr;
    QCheckBox *OnlyMainCheck = nullptr;
    QPushButton *DownloadAllButton = nullptr;
    QPushButton *HideButton = nullptr;
    QMenu *OptionsMenu = nullptr;
    QAction *DescriptionItem = nullptr;
    QAction *OpenLocationItem = nullptr;
    int ItemIndex = -1; // the row whose options menu was opened

    void AddRow(TUpdateItemClass *row);
    QWidget *RowParent() const { return m_rows; }

signals:
    void closing();
    void shown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
};
