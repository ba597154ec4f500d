// The shortcut letters a window's visible controls share.
#pragma once

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

namespace vxtest {

// "NameA and NameB (Alt+X)" for every letter a second visible control of
// Root takes: buttons, labels that name a control, and with Tabs the visible
// tabs of tab widgets.
inline QStringList MnemonicClashes(const QWidget &Root, bool Tabs)
{
    QMap<QKeySequence, QString> seen;
    QStringList clashes;
    const auto take = [&](const QString &Text, const QString &Name) {
        const QKeySequence key = QKeySequence::mnemonic(Text);
        if (key.isEmpty())
            return;
        if (seen.contains(key))
            clashes << seen[key] + " and " + Name + " (" + key.toString() + ")";
        seen[key] = Name;
    };
    for (const QAbstractButton *b : Root.findChildren<QAbstractButton *>())
        if (b->isVisible())
            take(b->text(), b->objectName());
    for (const QLabel *l : Root.findChildren<QLabel *>())
        if (l->isVisible() && l->buddy())
            take(l->text(), l->objectName());
    if (Tabs)
        for (const QTabWidget *t : Root.findChildren<QTabWidget *>())
            if (t->isVisible())
                for (int tab = 0; tab < t->count(); ++tab)
                    if (t->isTabVisible(tab))
                        take(t->tabText(tab), t->objectName() + " tab " + QString::number(tab));
    return clashes;
}

} // namespace vxtest
