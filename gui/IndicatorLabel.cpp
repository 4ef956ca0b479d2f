/*
 * Turns packed status colours into QColor values and paints widgets through their palette, which
 * the label uses to switch its look.
 */
#include "IndicatorLabel.h"

#include "FrameEvaluator.h"

QColor ColourFromBgr(qint32 bgr, const QColor &face)
{
    if (bgr == FaceColour)
        return face;
    // Red is the lowest byte: 0x0000FF gives QColor(255, 0, 0) and 0xFF0000 pure blue.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void PaintWidget(QWidget *w, const QColor &background, const QColor &text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    if (text.isValid()) {
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
    }
    // Without auto-fill, a plain child widget would not fill its area with the Window colour.
    w->setAutoFillBackground(true);
    w->setPalette(p);
}

TIndicatorLabel::TIndicatorLabel(const QString &text, const QColor &litColour, QWidget *parent)
    : QLabel(text, parent), m_litColour(litColour)
{
    setFrameShape(QFrame::StyledPanel);
    setAlignment(Qt::AlignCenter);
    setMargin(2);
    setLit(false);
}

void TIndicatorLabel::setLit(bool on)
{
    if (on == m_lit)
        return;
    m_lit = on;
    setEnabled(on);
    PaintWidget(this, on ? m_litColour : QPalette().color(QPalette::Window));
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
}
