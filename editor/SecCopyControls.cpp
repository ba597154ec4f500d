/*
 * Builds the widgets the security-copy dialogs share and translates between the location buttons
 * and the stored modes. The builder functions hand back structs of plain pointers; the widgets
 * belong to their Qt parents, so a copy of a struct refers to the same widgets and must not be
 * used after they are destroyed. Labels and hints are not set while building: Retranslate and
 * SetSuffixButtonHints supply them, and can be called again.
 */
#include "editor/SecCopyControls.h"

#include "controls/VxForm.h"
#include "controls/VxFormUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QGridLayout>

TKqButton *AddAppendButton(QBoxLayout *Row, QWidget *Parent, TSVGIconImageList *Images, int Glyph,
                           QLineEdit *Edit, const char *Name, const QString &Text)
{
    TKqButton *b = NewDialogButton(Parent, Name, Images, Glyph, mrNone);
    b->setFixedSize(32, 28);
    // Edit is the context object, so Qt drops the connection when Edit is destroyed. Text is
    // captured by value because callers pass temporaries.
    QObject::connect(b, &QAbstractButton::clicked, Edit, [Edit, Text] { AppendEditText(Edit, Text); });
    Row->addWidget(b);
    return b;
}

TSuffixButtons AddSuffixButtons(QBoxLayout *Row, QWidget *Parent, TSVGIconImageList *Images, int Glyphs,
                                QLineEdit *Edit, const char *const (&Names)[3])
{
    // A braced list is evaluated from left to right, so the buttons enter Row in the order of the
    // struct's fields. With Glyphs 0 they take images 0, 1 and 2.
    return {AddAppendButton(Row, Parent, Images, Glyphs, Edit, Names[0], QStringLiteral("%fdate%")),
            AddAppendButton(Row, Parent, Images, Glyphs + 1, Edit, Names[1], QStringLiteral("%bdate%")),
            AddAppendButton(Row, Parent, Images, Glyphs + 2, Edit, Names[2], QStringLiteral("%btime%"))};
}

void SetSuffixButtonHints(const TSuffixButtons &Buttons, bool ForDirs)
{
    Buttons.FileDate->setToolTip(ForDirs ? Tr("Insert placeholder for directory timestamp")
                                         : Tr("Insert placeholder for file timestamp"));
    Buttons.BuDate->setToolTip(Tr("Insert placeholder for backup date"));
    Buttons.BuTime->setToolTip(Tr("Insert placeholder for backup time"));
}

TLocationControls NewLocationGroup(QWidget *Parent, const std::function<void()> &OnClick)
{
    TLocationControls c;
    c.gbLocation = new QGroupBox(Parent);
    c.gbLocation->setObjectName(QStringLiteral("gbLocation"));
    auto *grid = new QGridLayout(c.gbLocation);
    const char *names[] = {"rbOrg", "rbDir", "rbSepDir", "rbRoot"};
    // Addresses of the fields, so that the loop can fill them. The order must match names, because
    // row indexes that array.
    QRadioButton **buttons[] = {&c.rbOrg, &c.rbDir, &c.rbSepDir, &c.rbRoot};
    int row = 0;
    for (QRadioButton **rb : buttons) {
        *rb = new QRadioButton(c.gbLocation);
        (*rb)->setObjectName(QString::fromLatin1(names[row]));
        grid->addWidget(*rb, row++, 0, 1, 3);
        // Qt emits clicked for a click but not for setChecked, so code that checks a button must
        // call ShowDirFields itself.
        QObject::connect(*rb, &QRadioButton::clicked, Parent, OnClick);
    }
    c.rbOrg->setChecked(true);
    c.Boxes = new QHBoxLayout;
    c.Boxes->addSpacing(20);
    grid->addLayout(c.Boxes, row++, 0, 1, 3);
    c.laDir = new QLabel(c.gbLocation);
    c.edPrefix = new QLineEdit(c.gbLocation);
    c.edPrefix->setObjectName(QStringLiteral("edPrefix"));
    c.edtDir = new QLineEdit(c.gbLocation);
    c.edtDir->setObjectName(QStringLiteral("edtDir"));
    c.edtDir->setReadOnly(true);
    c.laDir->setBuddy(c.edPrefix);
    grid->addWidget(c.laDir, row, 0);
    grid->addWidget(c.edPrefix, row, 1);
    grid->addWidget(c.edtDir, row, 2);
    return c;
}

void TLocationControls::Retranslate() const
{
    rbOrg->setText(Tr("Leave in original directory"));
    rbDir->setText(Tr("Move to subdirectory"));
    rbSepDir->setText(Tr("Move to separate directory"));
    rbRoot->setText(Tr("Move to subdirectory in root"));
    laDir->setText(Tr("Directory prefix:"));
    edPrefix->setPlaceholderText(Tr("Prefix"));
}

QRadioButton *TLocationControls::Button(TSecDirMode Mode) const
{
    // The way back loses detail: sdRootDate selects rbRoot, for which Checked returns sdRootDir.
    switch (Mode) {
    case sdSubDir:
        return rbDir;
    case sdSepDir:
        return rbSepDir;
    case sdRootDir:
    case sdRootDate:
    case sdRootDrive:
        return rbRoot;
    default:
        return rbOrg;
    }
}

TSecDirMode TLocationControls::Checked() const
{
    return rbDir->isChecked()      ? sdSubDir
         : rbSepDir->isChecked()   ? sdSepDir
         : rbRoot->isChecked()     ? sdRootDir
                                   : sdNone;
}

void TLocationControls::ShowDirFields() const
{
    // Reads the buttons only at the time of the call, so it has to run again after each change of
    // mode.
    const bool inPlace = rbOrg->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(edPrefix), static_cast<QWidget *>(edtDir),
                       static_cast<QWidget *>(laDir)})
        w->setVisible(!inPlace);
}
