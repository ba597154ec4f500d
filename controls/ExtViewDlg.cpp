/*
 * Asks for the external viewer, the comparison program and the latter's options in a modal dialog.
 * Execute copies the caller's three strings into the fields and writes them back, trimmed, only
 * after OK. Each path can be typed or picked with its folder button, which opens a file dialog
 * through Browse. Picking a comparison program also replaces the options, while typing one leaves
 * them alone.
 */
#include "controls/ExtViewDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/sys/InitProg.h"
#include "maintenance/ViewCopies.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QVBoxLayout>

namespace {

// Positions in imlGlyphs, in the order of the names given to it in the constructor.
enum { glOk, glCancel, glFolder };

} // namespace

TExternalViewerDialog::TExternalViewerDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("ExternalViewerDialog", QStringLiteral("vx-restore.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("folder")}, 24,
                                      this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    laViewer = new QLabel(this);
    edViewer = new QLineEdit(this);
    edViewer->setObjectName(QStringLiteral("edViewer"));
    edViewer->setMinimumWidth(420);
    btnViewer = NewDialogButton(this, "btnViewer", imlGlyphs, glFolder, mrNone);
    laCompare = new QLabel(this);
    edCompare = new QLineEdit(this);
    edCompare->setObjectName(QStringLiteral("edCompare"));
    btnCompare = NewDialogButton(this, "btnCompare", imlGlyphs, glFolder, mrNone);
    laOptions = new QLabel(this);
    edOptions = new QLineEdit(this);
    edOptions->setObjectName(QStringLiteral("edOptions"));
    laViewer->setBuddy(edViewer);
    laCompare->setBuddy(edCompare);
    laOptions->setBuddy(edOptions);
    // Each label spans both columns above its field; the second column holds the folder buttons,
    // so the options field has none beside it.
    grid->addWidget(laViewer, 0, 0, 1, 2);
    grid->addWidget(edViewer, 1, 0);
    grid->addWidget(btnViewer, 1, 1);
    grid->addWidget(laCompare, 2, 0, 1, 2);
    grid->addWidget(edCompare, 3, 0);
    grid->addWidget(btnCompare, 3, 1);
    grid->addWidget(laOptions, 4, 0, 1, 2);
    grid->addWidget(edOptions, 5, 0);
    layout->addLayout(grid);
    // Creates OKBtn and CancelBtn, which retranslate() uses; it must therefore run before the call
    // at the end of the constructor.
    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    connect(btnViewer, &QAbstractButton::clicked, this, [this] {
        const QString p = Browse(TrDlg("Select external file viewer"), edViewer->text());
        // An empty result means the file dialog was cancelled, and the field keeps its path.
        if (!p.isEmpty())
            edViewer->setText(p);
    });
    connect(btnCompare, &QAbstractButton::clicked, this, [this] {
        const QString p = Browse(TrDlg("Select external file-comparison program"), edCompare->text());
        // Goes through SetCompareProgram rather than setting the text, so that the options follow
        // the chosen program.
        if (!p.isEmpty())
            SetCompareProgram(p);
    });
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TExternalViewerDialog::retranslate()
{
    setWindowTitle(TrDlg("External programs"));
    laViewer->setText(TrDlg("External viewer:"));
    laCompare->setText(TrDlg("External program for file comparison:"));
    laOptions->setText(TrDlg("Command line options for file comparison:"));
    btnViewer->setToolTip(TrDlg("Select external file viewer"));
    btnCompare->setToolTip(TrDlg("Select external file-comparison program"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TExternalViewerDialog::SetCompareProgram(const QString &Program)
{
    edCompare->setText(Program);
    // Overwrites whatever the options field holds, including options typed by hand. Execute fills
    // the fields directly instead, so stored options aren't replaced when the dialog opens.
    edOptions->setText(CompareOptionsFor(Program));
}

QString TExternalViewerDialog::Browse(const QString &Title, const QString &Current)
{
    QFileDialog dialog(this, Title);
    // Qt's own dialog applies the filter for executable files set below; a native one needn't
    // honour it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Programs are the executable files.
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    // Starts beside the program entered so far, or in the program folder when the field is empty.
    dialog.setDirectory(Current.isEmpty() ? ProgramDir : GetParentDir(Current));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool TExternalViewerDialog::Execute(QString &ViewProg, QString &CompProg, QString &CompOpt)
{
    // All three fields are filled on each run, so text left from a cancelled run doesn't come
    // back.
    edViewer->setText(ViewProg);
    edCompare->setText(CompProg);
    edOptions->setText(CompOpt);
    if (exec() != mrOk)
        return false;
    // Spaces around a typed or pasted path are dropped. An empty field is accepted and returned as
    // an empty string.
    ViewProg = edViewer->text().trimmed();
    CompProg = edCompare->text().trimmed();
    CompOpt = edOptions->text().trimmed();
    return true;
}

bool SelectExternalPrograms(QString &ViewProg, QString &CompProg, QString &CompOpt)
{
    // The dialog lives on the stack for this one call; the active window becomes its parent.
    TExternalViewerDialog dialog(QApplication::activeWindow());
    return dialog.Execute(ViewProg, CompProg, CompOpt);
}
