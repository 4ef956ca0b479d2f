// Per-channel noise of the simulated controller, so that a measurement has a known truth:
// the built-in noise (uniform, ±3 counts), Gaussian noise of a chosen standard deviation from
// its own seeded generator, a stuck channel (a fixed count, no noise, no finger) and a dead one
// (reads 0). Kept by the controller across power cycles; changed by the `noise` command.
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

class SimNoiseModel {
public:
    static constexpr int Channels = 150; // channel k = tx * 10 + rx
    enum class Kind { Builtin, Gaussian, Stuck, Dead };

    SimNoiseModel() { reset(); }

    // Every channel back to the built-in noise; the generator restarts from its seed.
    void reset();
    void setSeed(quint32 seed);
    quint32 seed() const { return m_seed; }
    // k in 0..149; sigma in counts (0 is no noise at all).
    void setGaussian(int k, double sigma);
    void setStuck(int k);
    void setDead(int k);
    void setBuiltin(int k);

    Kind kind(int k) const { return m_kind[size_t(k)]; }
    double sigma(int k) const { return m_sigma[size_t(k)]; }
    // One Gaussian sample for channel k, rounded to counts.
    int sample(int k);

    // "all=builtin" or e.g. "37=gauss:12 88=dead 44=stuck" (channels that differ from the rest).
    QString describe() const;

    // Applies the words and keys of a `noise` command (docs/ct-sim.md); false and the reason
    // when one of them is not understood (nothing is changed then).
    bool apply(const QStringList &words, const QList<QPair<QString, QString>> &keys, QString *error);
    // "tx3rx7" or "37" -> 37; -1 when not a channel.
    static int parseChannel(const QString &text);

private:
    double gaussian();
    quint64 next();

    std::array<Kind, Channels> m_kind {};
    std::array<double, Channels> m_sigma {};
    quint32 m_seed = 1;
    quint64 m_state = 0;
    bool m_haveSpare = false;
    double m_spare = 0;
};
