#pragma once
// The simulator's control commands (the socket's CONTROL role): plug and unplug CTs, set
// their firmware and the controller behind them, inject faults, read memory back.
// Syntax and commands: docs/ct-sim.md.

#include <QString>
#include <QStringList>

#include <map>

class SimHub;

class SimControl
{
public:
    explicit SimControl(SimHub &hub) : m_hub(hub) {}

    // One command line; returns "OK ..." or "ERR <reason>".
    QString execute(const QString &command);

    // Splits a command into words; double quotes keep spaces inside one word.
    static QStringList tokenize(const QString &line, bool *ok);

private:
    struct Args
    {
        QStringList words;                  // positional, in order
        std::map<QString, QString> keys;    // key=value, keys lower-case
        bool has(const QString &k) const { return keys.count(k) != 0; }
        QString value(const QString &k) const
        {
            const auto it = keys.find(k);
            return it == keys.end() ? QString() : it->second;
        }
    };

    QString help() const;
    QString list() const;
    QString plug(const Args &a);
    QString firmware(int ct, const Args &a);
    QString controller(int ct, const Args &a);
    QString fault(int ct, const Args &a);
    QString read(int ct, const Args &a);
    QString write(int ct, const Args &a);
    QString status(int ct) const;
    QString replay(const Args &a);                         // SimControlReplay.cpp
    QString replayStatus(int ct) const;
    QString describe(int ct) const;
    int chooseCt(const Args &a, QString *error) const;

    SimHub &m_hub;
};
