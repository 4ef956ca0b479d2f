#pragma once
// Section and key names of tpx7xx-gui's application INI file (AppPaths::guiIniFile()), as
// files written by earlier installations use them.

#include <QString>

namespace AppIni {

inline const QString MainForm = QStringLiteral("MainForm");
inline const QString SettingsForm = QStringLiteral("SettingsForm");

inline const QString Width = QStringLiteral("Width");
inline const QString Height = QStringLiteral("Height");
inline const QString Left = QStringLiteral("Left");
inline const QString Top = QStringLiteral("Top");
inline const QString State = QStringLiteral("State");
inline const QString Maximised = QStringLiteral("Max"); // values of State
inline const QString Normal = QStringLiteral("Nor");

// "MainForm": the update window's "Don't show updates on startup" and "Only show if an update
// if available for this application", "-1" ticked, "0" not.
inline const QString Updates = QStringLiteral("Updates");
inline const QString Updates1 = QStringLiteral("Updates1");

// "SettingsForm": recent settings files, Recent0, Recent1, ...
inline const QString Recent = QStringLiteral("Recent");

} // namespace AppIni
