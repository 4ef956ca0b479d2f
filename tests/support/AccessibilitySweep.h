#pragma once
// Walks a window as a screen reader meets it and lists what it could not read:
// - a label whose accessible name hides its shown text (a status or read-out announced by
//   its caption alone, never its value);
// - a combo box without a caption (buddy label or name), or whose caption is not in its description
//   (Qt on Linux names a combo box by its current text; the caption comes from the label
//   relation, and from the description for readers that ignore relations);
// - a spin box with neither a buddy label nor an accessible name.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QTextDocumentFragment>

namespace AccessibilitySweep {

inline QString describe(const QWidget *w)
{
    QString path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        const QString name = p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                                       : p->objectName();
        path = path.isEmpty() ? name : name + QLatin1Char('/') + path;
        if (p->isWindow())
            break;
    }
    return path;
}

// What a sighted user reads on the label, mnemonic markers and markup removed.
inline QString shownText(const QLabel *l)
{
    const bool rich = l->textFormat() == Qt::RichText
                      || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    QString t = rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text();
    if (l->buddy()) {
        t.replace(QLatin1String("&&"), QLatin1String("\x01"));
        t.remove(QLatin1Char('&'));
        t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    return t.simplified();
}

inline QString readable(QAccessibleInterface *a)
{
    return (a->text(QAccessible::Name) + QLatin1Char(' ') + a->text(QAccessible::Description) + QLatin1Char(' ')
            + a->text(QAccessible::Value))
        .simplified();
}

inline QStringList problems(QWidget *root)
{
    QStringList out;
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root))
        labels.prepend(self);
    for (QLabel *l : labels) {
        const QString shown = shownText(l);
        if (shown.isEmpty() || !l->pixmap().isNull())
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(l);
        if (!a || !readable(a).contains(shown))
            out << QStringLiteral("label %1 shows \"%2\" but reads \"%3\"")
                       .arg(describe(l), shown, a ? readable(a) : QString());
    }
    for (QComboBox *c : root->findChildren<QComboBox *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        if (!a) {
            out << QStringLiteral("combo box %1 has no accessible interface").arg(describe(c));
            continue;
        }
        const auto captions = a->relations(QAccessible::Label);
        // A reader that ignores the label relation still hears the caption beside the value.
        QString caption = captions.isEmpty() ? c->accessibleName().simplified()
                                             : captions.first().first->text(QAccessible::Name).simplified();
        while (caption.endsWith(QLatin1Char(':')) || caption.endsWith(QLatin1Char(' ')))
            caption.chop(1);
        if (caption.isEmpty()) {
            out << QStringLiteral("combo box %1 has no caption").arg(describe(c));
            continue;
        }
        if (!readable(a).contains(caption))
            out << QStringLiteral("combo box %1 reads \"%2\" without its caption \"%3\"")
                       .arg(describe(c), readable(a), caption);
    }
    for (QAbstractSpinBox *s : root->findChildren<QAbstractSpinBox *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s);
        if (!a || (a->relations(QAccessible::Label).isEmpty() && a->text(QAccessible::Name).isEmpty()))
            out << QStringLiteral("spin box %1 has no caption").arg(describe(s));
    }
    return out;
}

// Alt+letter keys that two visible controls of the window share: the second one is never
// reached by its key.
inline QStringList mnemonicClashes(QWidget *window)
{
    QStringList out;
    QMap<QChar, QString> taken;
    auto take = [&](const QWidget *w, const QString &text) {
        for (int i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&'))
                continue;
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            const QChar key = text[i + 1].toLower();
            if (taken.contains(key))
                out << QStringLiteral("Alt+%1: %2 and %3").arg(key, taken.value(key), describe(w));
            else
                taken.insert(key, describe(w));
            return;
        }
    };
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->window() == window)
            take(b, b->text());
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->isVisible() && l->buddy() && l->window() == window)
            take(l, l->text());
    return out;
}

} // namespace AccessibilitySweep
