#pragma once
// A status word shown as a label that lights up: enabled and coloured while its condition
// holds, greyed on the window colour otherwise. The state is also in its accessible
// description, so that it is not carried by colour alone.

#include <QColor>
#include <QLabel>

// A colour as the status displays name it (0xBBGGRR); FaceColour (-1) is face.
QColor ColourFromBgr(qint32 bgr, const QColor &face);

// Paints a widget's background (and optionally its text) in a colour.
void PaintWidget(QWidget *w, const QColor &background, const QColor &text = QColor());

class TIndicatorLabel : public QLabel
{
    Q_OBJECT
public:
    TIndicatorLabel(const QString &text, const QColor &litColour, QWidget *parent = nullptr);

    bool lit() const { return m_lit; }
    void setLit(bool on);

private:
    QColor m_litColour;
    bool m_lit = true; // so that the first setLit(false) paints
};
