/*
 * Runs a modal folder edit and hands its text back only when the dialog ends with OK. While the
 * edit has the focus, KeepSelection mirrors its caret and selection into FSelStart and FSelLength,
 * so that PlaceholderClick can still insert at the place the user left. Placeholders stay as text
 * in the result; they are expanded just to find where the folder browser starts.
 */
#include "editor/PhDirDlg.h"

#include "controls/ImageLoader.h"
#include "controls/ShellDirDialog.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/Placeholders.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "editor/PhDlg.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Positions in the image list of the constructor, so both must keep the same order.
enum { glOk, glCancel, glPlaceholder, glFolder };

} // namespace

TPhDirDialog::TPhDirDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("PhDirDialog", QStringLiteral("vx-placeholder.html#folder"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("placeholder"),
                                       QStringLiteral("folder")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    laHint = new QLabel(this);
    laHint->setObjectName(QStringLiteral("laHint"));
    laHint->setTextFormat(Qt::PlainText);
    laHint->setWordWrap(true);
    layout->addWidget(laHint);
    edFolder = new QLineEdit(this);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    edFolder->setMinimumWidth(460);
    layout->addWidget(edFolder);
    // Both signals are needed: moving a caret without a selection changes only the cursor
    // position.
    connect(edFolder, &QLineEdit::selectionChanged, this, [this] { KeepSelection(); });
    connect(edFolder, &QLineEdit::cursorPositionChanged, this, [this] { KeepSelection(); });

    auto *bottom = new QHBoxLayout;
    bbPlaceholder = NewDialogButton(this, "bbPlaceholder", imlGlyphs, glPlaceholder, mrNone);
    bbDirMode = NewDialogButton(this, "bbDirMode", imlGlyphs, glFolder, mrNone);
    connect(bbPlaceholder, &QAbstractButton::clicked, this, [this] { PlaceholderClick(); });
    connect(bbDirMode, &QAbstractButton::clicked, this, [this] { DirModeClick(); });
    bottom->addWidget(bbPlaceholder);
    bottom->addWidget(bbDirMode);
    bottom->addStretch(1);
    for (TKqButton *b : {bbPlaceholder, bbDirMode})
        b->setMinimumHeight(32);
    AddOkCancelButtons(bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addLayout(bottom);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TPhDirDialog::retranslate()
{
    setWindowTitle(Tr("Select directory to be backed up"));
    edFolder->setToolTip(Tr("Directory to be backed up"));
    bbPlaceholder->setText(Tr("Insert placeholder"));
    bbDirMode->setText(Tr("Select directory"));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

void TPhDirDialog::DirModeClick()
{
    // The expanded path serves the browser alone. An accepted folder replaces the whole text,
    // placeholders included; otherwise the text stays as typed.
    const QString start = GetExistingDir(ExpandPathPlaceholders(edFolder->text()), GetMyDocumentsDir());
    QString dir = start;
    if (SelectShellDirectory(Tr("Select directory to be backed up"), true, true, start, dir))
        edFolder->setText(ExcludeTrailingDelimiter(dir));
}

void TPhDirDialog::KeepSelection()
{
    if (focusWidget() != edFolder)
        return;
    if (edFolder->hasSelectedText()) {
        FSelStart = edFolder->selectionStart();
        FSelLength = edFolder->selectionLength();
    } else {
        // Without a selection selectionStart() is -1, so the caret position is stored instead.
        FSelStart = edFolder->cursorPosition();
        FSelLength = 0;
    }
}

void TPhDirDialog::PlaceholderClick()
{
    // Copied first, because setFocus below can make KeepSelection overwrite both fields.
    const int start = FSelStart, length = FSelLength;
    const QString ph = SelectPlaceholder(GetScreenBottomLeft(bbPlaceholder), ptPath, QString());
    edFolder->setFocus();
    if (ph.isEmpty())
        return;
    // insert() replaces what is selected: with "C:\Data", start 3 and length 4, "Data" gives way
    // to the placeholder. Length 0 just sets the caret.
    edFolder->setSelection(start, length);
    edFolder->insert(ph);
}

bool TPhDirDialog::Execute(QPoint APos, const QString &ACaption, QString &Dir)
{
    edFolder->setText(Dir);
    // Until the user moves the caret, a placeholder goes to the end of the text.
    FSelStart = int(Dir.size());
    FSelLength = 0;
    laHint->setText(ACaption);
    laHint->setVisible(!ACaption.isEmpty());
    adjustSize();
    // Taken after the hint is shown or hidden, since that changes the height needed.
    setFixedHeight(sizeHint().height());
    PlaceForm(this, APos.x() < 0 || APos.y() < 0 ? QPoint(-1, 0) : APos);
    edFolder->setFocus();
    if (exec() != mrOk)
        return false;
    Dir = edFolder->text();
    return true;
}

bool EditPlaceholderDir(QPoint APos, const QString &ACaption, QString &Dir)
{
    TPhDirDialog form(GetMainForm());
    return form.Execute(APos, ACaption, Dir);
}
