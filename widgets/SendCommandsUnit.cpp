/*
 * Shows a window that logs command reports as lines of hex and can save them to a text file.
 * AddCommand formats the bytes through CommandLogLine and appends the result, and the list widget
 * itself is the only store, which saving and lines() read back. The window remembers its position
 * when closed and returns to it when next shown.
 */
#include "SendCommandsUnit.h"

#include "Dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

QString CommandLogLine(const TKvnByteArray &command)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    // The line starts as all spaces and each byte fills two of its three places. Byte 2 with value
    // 0x3F puts '3' at position 6 and 'F' at 7, leaving 8 as the separator; the last byte keeps a
    // trailing space too. The command must hold at least LoggedBytes bytes.
    QString line(TSendCommands::LoggedBytes * 3, QLatin1Char(' '));
    for (int i = 0; i < TSendCommands::LoggedBytes; ++i) {
        line[3 * i] = QLatin1Char(Digits[command[size_t(i)] >> 4]);
        line[3 * i + 1] = QLatin1Char(Digits[command[size_t(i)] & 0x0F]);
    }
    return line;
}

TSendCommands::TSendCommands(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SendCommands"));
    setWindowTitle(QStringLiteral("Send Commands"));
    setMinimumSize(300, 200);
    resize(370, 382);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(206, 206, 206));
    setPalette(pal);
    setAutoFillBackground(true);

    CommandList = new QListWidget(this);
    CommandList->setObjectName(QStringLiteral("CommandList"));
    CommandList->setAccessibleName(QStringLiteral("Command reports"));
    CommandList->setFont(QFont(QStringLiteral("Monospace")));
    CommandList->setUniformItemSizes(true); // long logs stay quick to scroll

    SaveButton = new QPushButton(QStringLiteral("&Save To File"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    ClearButton = new QPushButton(QStringLiteral("C&lear"), this);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    CloseButton->setAutoDefault(true);

    connect(SaveButton, &QPushButton::clicked, this, &TSendCommands::SaveButtonClick);
    connect(ClearButton, &QPushButton::clicked, CommandList, &QListWidget::clear);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    // Equal stretches keep "Clear" centred between the other two at any width.
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SaveButton);
    buttons->addStretch(1);
    buttons->addWidget(ClearButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CommandList, 1);
    layout->addLayout(buttons);
}

void TSendCommands::AddCommand(const TKvnByteArray &command) { addLine(CommandLogLine(command)); }

void TSendCommands::addLine(const QString &line)
{
    CommandList->addItem(line);
    // Making the newest line current also scrolls it into view.
    CommandList->setCurrentRow(CommandList->count() - 1);
}

QStringList TSendCommands::lines() const
{
    QStringList out;
    out.reserve(CommandList->count());
    for (int i = 0; i < CommandList->count(); ++i)
        out << CommandList->item(i)->text();
    return out;
}

void TSendCommands::SaveButtonClick()
{
    const QString name = IDialogs::current().saveFile(this, QStringLiteral("Save To File"), QString(),
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    // An empty name means the user cancelled.
    if (name.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an existing file as it was. The loop below stops at the first failed write.
    QSaveFile file(name);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    for (int i = 0; ok && i < CommandList->count(); ++i)
        ok = file.write(CommandList->item(i)->text().toLatin1() + '\n') >= 0;
    if (!ok || !file.commit()) {
        IDialogs::current().error(this, QStringLiteral("Send Commands"), file.errorString());
        return;
    }
    // Added after writing, so this note is not in the file just saved but will be in a later save
    // of the same log.
    addLine(QStringLiteral("File saved successfully"));
}

void TSendCommands::showEvent(QShowEvent *event)
{
    if (FRunLTApply) {
        // The flag is cleared after use, so hiding and showing the window without closing it does
        // not move it again.
        move(FRunLeft, FRunTop);
        FRunLTApply = false;
    }
    QWidget::showEvent(event);
}

void TSendCommands::closeEvent(QCloseEvent *event)
{
    emit closed();
    // For a top-level window x(), y() and move() all include the frame, so the position does not
    // drift over repeated closing and showing.
    FRunLeft = x();
    FRunTop = y();
    FRunLTApply = true;
    QWidget::closeEvent(event);
}
