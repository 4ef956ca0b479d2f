#pragma once
// The noise and SNR results as a 15 x 10 heat map laid out like the channel grid: Tx rows,
// Rx columns, the same disabled cells and header shading from TChannelMatrix. One figure at a
// time (noise p-p, noise sd, signal, SNR); channels below the SNR limit are marked. Keyboard
// navigation over the cells; each cell is an accessible table cell with its figures as name
// and the shown figure as value.

#include "NoiseSnr.h"

#include <QWidget>

class TChannelMatrix;

class TNoiseHeatMap : public QWidget
{
    Q_OBJECT
public:
    enum class TFigure : int { NoisePP, NoiseSd, Signal, Snr };

    TNoiseHeatMap(TChannelMatrix &matrix, const TNoiseSnr &results, QWidget *parent = nullptr);

    TFigure Figure() const { return m_figure; }
    void SetFigure(TFigure f);
    // The results changed: repaint (and tell a screen reader).
    void Refresh();

    int CurrentTx() const { return m_t; }
    int CurrentRx() const { return m_r; }
    void SetCurrent(int t, int r);
    // Channel index under a widget point, -1 off the cells.
    int CellAt(const QPoint &pos) const;
    QRect CellRect(int t, int r) const;

    // What a cell shows ("12.4", "–" without a figure, "" when not in use).
    QString CellValue(int k) const;
    QString CellName(int k) const { return m_results.CellText(k); }
    bool CellMarked(int k) const;
    bool CellDisabled(int t, int r) const;
    // The figure's name as the tab says it.
    static QString FigureName(TFigure f);

    QSize sizeHint() const override { return {11 * 56, 16 * 26}; }
    QSize minimumSizeHint() const override { return {11 * 40, 16 * 22}; }

signals:
    void currentChanged(int t, int r);

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    bool event(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    // The figure of a channel for the colour scale; false when it has none.
    bool figureOf(int k, double *v) const;
    QColor cellColour(int k) const;
    void announceCurrent();

    TChannelMatrix &m_matrix;
    const TNoiseSnr &m_results;
    TFigure m_figure = TFigure::Snr;
    int m_t = 0, m_r = 0;
    double m_lo = 0, m_hi = 0; // colour scale of the shown figure
};
