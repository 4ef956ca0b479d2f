/*
 * Holds a noise kind and a sigma per channel, together with a generator that repeats its samples
 * for the same seed and order of calls. Text commands go through apply(), which edits a copy and
 * takes it over once the whole command proved valid; describe() turns the settings back into text.
 * sample() draws from gaussian(), which draws from next(), and the channels share that one stream,
 * so a draw for one shifts what the others get.
 */
#include "SimNoiseModel.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

void SimNoiseModel::reset()
{
    m_kind.fill(Kind::Builtin);
    m_sigma.fill(0);
    setSeed(m_seed);
}

void SimNoiseModel::setSeed(quint32 seed)
{
    m_seed = seed;
    m_state = 0x9E3779B97F4A7C15ull ^ seed;
    // A spare left from the old sequence would otherwise come out as the first value after
    // reseeding.
    m_haveSpare = false;
}

// k is not checked here and has to be a valid channel index; a negative sigma becomes 0.
void SimNoiseModel::setGaussian(int k, double sigma)
{
    m_kind[size_t(k)] = Kind::Gaussian;
    m_sigma[size_t(k)] = std::max(0.0, sigma);
}

void SimNoiseModel::setStuck(int k) { m_kind[size_t(k)] = Kind::Stuck; }
void SimNoiseModel::setDead(int k) { m_kind[size_t(k)] = Kind::Dead; }
void SimNoiseModel::setBuiltin(int k) { m_kind[size_t(k)] = Kind::Builtin; }

// splitmix64: small, fast and the same on every platform.
quint64 SimNoiseModel::next()
{
    quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Box-Muller; the second value of each pair is kept for the next call.
double SimNoiseModel::gaussian()
{
    if (m_haveSpare) {
        m_haveSpare = false;
        return m_spare;
    }
    // Shifting by 11 keeps 53 bits, as many as a double holds. The added 1 keeps u1 above 0, where
    // the logarithm would be infinite.
    const double u1 = (double(next() >> 11) + 1.0) / 9007199254740993.0; // (0, 1]
    const double u2 = double(next() >> 11) / 9007199254740992.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    // With u1 = 0.1353 the radius r is about 2; u2 = 0.25 then stores 2 as the spare and returns
    // about 0.
    m_spare = r * std::sin(2.0 * M_PI * u2);
    m_haveSpare = true;
    return r * std::cos(2.0 * M_PI * u2);
}

int SimNoiseModel::sample(int k)
{
    const double s = m_sigma[size_t(k)];
    // A zero sigma draws nothing, so such channels do not advance the generator. Results are
    // rounded to the nearest integer: 3 * 0.6 gives 2.
    return s > 0 ? int(std::lround(s * gaussian())) : 0;
}

// Accepts a plain index or a Tx/Rx pair with ten channels per Tx: "tx2rx3" is 23, while "tx15rx0"
// is out of range and gives -1.
int SimNoiseModel::parseChannel(const QString &text)
{
    static const QRegularExpression txRx(QStringLiteral("^tx(\\d+)rx(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = txRx.match(text);
    if (m.hasMatch()) {
        const int t = m.captured(1).toInt(), r = m.captured(2).toInt();
        return t < 15 && r < 10 ? t * 10 + r : -1;
    }
    bool ok = false;
    const int k = text.toInt(&ok);
    return ok && k >= 0 && k < Channels ? k : -1;
}

QString SimNoiseModel::describe() const
{
    auto text = [this](int k) {
        switch (m_kind[size_t(k)]) {
        case Kind::Builtin:
            return QStringLiteral("builtin");
        case Kind::Gaussian:
            return QStringLiteral("gauss:%1").arg(m_sigma[size_t(k)]);
        case Kind::Stuck:
            return QStringLiteral("stuck");
        case Kind::Dead:
            return QStringLiteral("dead");
        }
        return QString();
    };
    // The most common setting is "all"; the others are listed.
    QString common = text(0);
    int best = 0;
    for (int k = 0; k < Channels; ++k) {
        const QString t = text(k);
        int n = 0;
        for (int j = 0; j < Channels; ++j)
            n += text(j) == t;
        // Strictly greater, so in a tie the setting on the lowest channel becomes "all". With
        // channel 23 at sigma 4 and the rest builtin, the text starts "all=builtin 23=gauss:4".
        if (n > best) {
            best = n;
            common = t;
        }
    }
    QStringList out{QStringLiteral("all=") + common};
    for (int k = 0; k < Channels; ++k)
        if (text(k) != common)
            out << QStringLiteral("%1=%2").arg(k).arg(text(k));
    out << QStringLiteral("seed=%1").arg(m_seed);
    return out.join(QLatin1Char(' '));
}

bool SimNoiseModel::apply(const QStringList &words, const QList<QPair<QString, QString>> &keys, QString *error)
{
    // The copy keeps the generator state, so changing amplitudes does not restart the sequence. A
    // failure returns before the copy is stored and leaves the model as it was.
    SimNoiseModel next = *this;
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    for (const QString &w : words) {
        if (w.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
            next.reset();
        else
            return fail(QStringLiteral("unknown word '%1'").arg(w));
    }
    // A sigma of -1 stands for builtin. Typed text cannot produce it, since the range check
    // refuses negative numbers, and NaN too.
    auto amplitude = [](const QString &v, double *sigma) {
        if (v.compare(QLatin1String("builtin"), Qt::CaseInsensitive) == 0) {
            *sigma = -1;
            return true;
        }
        bool ok = false;
        *sigma = v.toDouble(&ok);
        return ok && *sigma >= 0 && *sigma <= 10000;
    };
    auto setAmplitude = [&next](int k, double sigma) {
        if (sigma < 0)
            next.setBuiltin(k);
        else
            next.setGaussian(k, sigma);
    };
    // "all" first, so that single channels in the same command override it.
    for (const auto &kv : keys) {
        if (kv.first != QLatin1String("all"))
            continue;
        double sigma = 0;
        if (!amplitude(kv.second, &sigma))
            return fail(QStringLiteral("bad amplitude '%1'").arg(kv.second));
        for (int k = 0; k < Channels; ++k)
            setAmplitude(k, sigma);
    }
    // Goes through the keys in list order, so a later one overrides an earlier one for the same
    // channel: "5=20 dead=5" leaves channel 5 dead.
    for (const auto &kv : keys) {
        if (kv.first == QLatin1String("all"))
            continue;
        if (kv.first == QLatin1String("seed")) {
            bool ok = false;
            // Base 0 follows the prefix: "0x10" is 16 and "010" is 8.
            const quint32 s = kv.second.toUInt(&ok, 0);
            if (!ok)
                return fail(QStringLiteral("bad seed '%1'").arg(kv.second));
            next.setSeed(s);
            continue;
        }
        if (kv.first == QLatin1String("stuck") || kv.first == QLatin1String("dead")) {
            for (const QString &c : kv.second.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int k = parseChannel(c);
                if (k < 0)
                    return fail(QStringLiteral("bad channel '%1'").arg(c));
                if (kv.first == QLatin1String("stuck"))
                    next.setStuck(k);
                else
                    next.setDead(k);
            }
            continue;
        }
        const int k = parseChannel(kv.first);
        if (k < 0)
            return fail(QStringLiteral("bad channel '%1'").arg(kv.first));
        double sigma = 0;
        if (!amplitude(kv.second, &sigma))
            return fail(QStringLiteral("bad amplitude '%1'").arg(kv.second));
        setAmplitude(k, sigma);
    }
    *this = next;
    return true;
}
