#pragma once
// What every page of the settings window shares: the session, the field binder, the device
// actions, the header text, and small builders for the usual rows (caption, spin box, slider,
// unit, derived text), checks, drop-downs and radio choices. Every control gets its caption
// as accessible name and the field's name as object name.

#include <QString>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class TFieldBinder;
class TSettingsActions;
class TTuningSession;

struct TSettingsPageContext
{
    TTuningSession &session;
    TFieldBinder &binder;
    TSettingsActions &actions;
};

class TSettingsPage : public QWidget
{
    Q_OBJECT
public:
    TSettingsPage(TSettingsPageContext context, const QString &header, QWidget *parent = nullptr);

    QString header() const { return m_header; }
    // Engineering mode shows or hides what only engineers use.
    virtual void setEngineeringMode(bool) {}

protected:
    struct TSpinRow
    {
        QSpinBox *spin = nullptr;
        QSlider *slider = nullptr;
        QLabel *caption = nullptr;
        QLabel *unit = nullptr;
    };

    QGroupBox *group(const QString &caption, QWidget *parent = nullptr);
    // A row in a grid: caption, spin bound to field, optional unit, optional slider with its
    // base maximum (growing: follows the spin above it). accessible: the name a screen reader
    // says; empty = the caption.
    TSpinRow spinRow(QGridLayout *grid, int row, const QString &caption, QStringView field,
                     const QString &unit = {}, int sliderBase = -1, bool growing = false,
                     const QString &accessible = {});
    // A spin with no row of its own (in a column layout).
    QSpinBox *spin(QStringView field, const QString &accessible, QWidget *parent = nullptr);
    QCheckBox *check(const QString &caption, QStringView field, QWidget *parent = nullptr,
                     const QString &accessible = {});
    QComboBox *combo(const QStringList &items, QStringView field, const QString &accessible,
                     QWidget *parent = nullptr);
    // Radio buttons in layout; button i stands for values[i] (default: i).
    QButtonGroup *radios(QBoxLayout *layout, const QStringList &captions, QStringView field,
                         const QList<int> &values = {});
    QLabel *note(const QString &text, QWidget *parent = nullptr);
    // The 2^n choices of a bit field as binary strings: "000" ... "111".
    static QStringList bitPatterns(int bits);

    TTuningSession &m_session;
    TFieldBinder &m_binder;
    TSettingsActions &m_actions;

private:
    QString m_header;
};
