/*
 * Edits the log settings of one action: level, options and log file name. Execute spreads a mode
 * word and a name over the controls with ShowValues and, after OK, builds both again from the
 * controls; on Cancel the caller's values stay. In between, the click handlers keep level,
 * options, name field and folder line in agreement. Setting a button from code sends no clicked
 * signal, so such code applies the effects itself. lk selects caption, name prefix and offered
 * options, so it is set before the controls are filled. LogFileProblem stands apart and tests
 * whether a log file could be written.
 */
#include "editor/LogDlg.h"

#include "controls/ImageLoader.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"
#include "core/settings/VxUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/PhDlg.h"

#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace {

enum { glOk, glCancel, glPlaceholder, glReset, glPrefs };

const QString TaskLogName = QStringLiteral("%taskname%.log");
const QString LogExt = QStringLiteral("log");
const QString DestPlaceholder = QStringLiteral("%dest%");

// The folder a relative log name lies in: none for a name in the
// destination or an absolute one.
bool ShowsLogDir(const QString &LogName)
{
    // "a.log" and "sub/a.log" show the folder, "%DEST%/a.log" and "/var/log/a.log" do not.
    return !LogName.startsWith(DestPlaceholder, Qt::CaseInsensitive) && !IsAbsolutePath(LogName);
}

TKqButton *NewSmallButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph)
{
    TKqButton *b = NewDialogButton(Parent, Name, Images, Glyph, mrNone);
    b->setFixedSize(32, 28);
    return b;
}

} // namespace

TLogDialog::TLogDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("LogDialog", QStringLiteral("vx-log.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("placeholder"),
                                       QStringLiteral("reset"), QStringLiteral("prefs")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    // The window follows what is shown: the options and the file group.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    rgMode = new QGroupBox(this);
    rgMode->setObjectName(QStringLiteral("rgMode"));
    auto *modes = new QHBoxLayout(rgMode);
    Levels = new QButtonGroup(this);
    const char *names[] = {"rbOff", "rbShort", "rbLong", "rbVerbose"};
    // The level is the index into names and the button id at once, so the levels must run without
    // gaps from llOff = 0 to llVerbose = 3.
    for (int i = llOff; i <= llVerbose; ++i) {
        auto *rb = new QRadioButton(rgMode);
        rb->setObjectName(QString::fromLatin1(names[i]));
        Levels->addButton(rb, i);
        modes->addWidget(rb);
    }
    modes->addStretch(1);
    connect(Levels, &QButtonGroup::idClicked, this, [this] { ModeClick(); });
    layout->addWidget(rgMode);

    gbOptions = new QGroupBox(this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto *options = new QVBoxLayout(gbOptions);
    cbWarning = new QCheckBox(gbOptions);
    cbWarning->setObjectName(QStringLiteral("cbWarning"));
    cbPrint = new QCheckBox(gbOptions);
    cbPrint->setObjectName(QStringLiteral("cbPrint"));
    cbErrSummary = new QCheckBox(gbOptions);
    cbErrSummary->setObjectName(QStringLiteral("cbErrSummary"));
    for (QCheckBox *cb : {cbWarning, cbPrint, cbErrSummary})
        options->addWidget(cb);
    connect(cbWarning, &QCheckBox::clicked, this, [this] { WarningClick(); });
    layout->addWidget(gbOptions);

    gbLogFile = new QGroupBox(this);
    gbLogFile->setObjectName(QStringLiteral("gbLogFile"));
    auto *file = new QVBoxLayout(gbLogFile);
    rbDefLog = new QRadioButton(gbLogFile);
    rbDefLog->setObjectName(QStringLiteral("rbDefLog"));
    rbTaskLog = new QRadioButton(gbLogFile);
    rbTaskLog->setObjectName(QStringLiteral("rbTaskLog"));
    file->addWidget(rbDefLog);
    file->addWidget(rbTaskLog);
    connect(rbDefLog, &QRadioButton::clicked, this, [this] { DefLogClick(); });
    connect(rbTaskLog, &QRadioButton::clicked, this, [this] { TaskLogClick(); });
    auto *name = new QHBoxLayout;
    edLogname = new QLineEdit(gbLogFile);
    edLogname->setObjectName(QStringLiteral("edLogname"));
    edLogname->setMinimumWidth(320);
    btLogPh = NewSmallButton(gbLogFile, "btLogPh", imlGlyphs, glPlaceholder);
    btLogReset = NewSmallButton(gbLogFile, "btLogReset", imlGlyphs, glReset);
    connect(btLogPh, &QAbstractButton::clicked, this, [this] { LogPhClick(); });
    connect(btLogReset, &QAbstractButton::clicked, this, [this] { LogResetClick(); });
    // textEdited covers typing; after setText the folder line has to be renewed by calling
    // ShowLogDir.
    connect(edLogname, &QLineEdit::textEdited, this, [this](const QString &Text) { ShowLogDir(Text); });
    name->addWidget(edLogname, 1);
    name->addWidget(btLogPh);
    name->addWidget(btLogReset);
    file->addLayout(name);
    cbDelLog = new QCheckBox(gbLogFile);
    cbDelLog->setObjectName(QStringLiteral("cbDelLog"));
    file->addWidget(cbDelLog);
    auto *dir = new QHBoxLayout;
    laDirLabel = new QLabel(gbLogFile);
    laLogDir = new QLabel(gbLogFile);
    laLogDir->setObjectName(QStringLiteral("laLogDir"));
    laLogDir->setTextFormat(Qt::PlainText);
    dir->addWidget(laDirLabel);
    dir->addWidget(laLogDir, 1);
    file->addLayout(dir);
    layout->addWidget(gbLogFile);

    auto *bottom = new QHBoxLayout;
    bbPrefs = NewDialogButton(this, "bbPrefs", imlGlyphs, glPrefs, mrNone);
    bbPrefs->setMinimumHeight(32);
    connect(bbPrefs, &QAbstractButton::clicked, this, [this] { PrefsClick(); });
    bottom->addWidget(bbPrefs);
    bottom->addStretch(1);
    AddOkCancelButtons(bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addLayout(bottom);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TLogDialog::retranslate()
{
    // Indexed by lk. The constructor runs this before Execute sets lk, so Execute calls it again
    // for the right caption.
    static const char *const captions[] = {
        N_("Settings for Backup log"), N_("Settings for Backup log"), N_("Settings for Verify log"),
        N_("Settings for Restore log"), N_("Settings for Cleanup log")};
    setWindowTitle(Tr(captions[lk]));
    rgMode->setTitle(Tr("Mode:"));
    const char *const levels[] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
    for (int i = llOff; i <= llVerbose; ++i)
        Levels->button(i)->setText(Tr(levels[i]));
    gbOptions->setTitle(Tr("Options:"));
    cbWarning->setText(Level() == llShort ? Tr("Show warnings and detailed error messages")
                                          : Tr("Show skipped files in log"));
    cbPrint->setText(Tr("Print automatically after action"));
    cbErrSummary->setText(Tr("Error summary"));
    gbLogFile->setTitle(Tr("Log file"));
    rbDefLog->setText(Tr("Use default log file"));
    rbTaskLog->setText(Tr("Use following log file for current task"));
    edLogname->setToolTip(Tr("Name of log file"));
    btLogPh->setToolTip(Tr("Insert placeholder"));
    btLogReset->setToolTip(Tr("Set to name of task"));
    cbDelLog->setText(Tr("Delete previous log entries"));
    laDirLabel->setText(Tr("Directory:"));
    bbPrefs->setText(Tr("Preferences"));
    bbPrefs->setToolTip(Tr("Set values to global preferences"));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

int TLogDialog::Level() const
{
    // checkedId is -1 while no button is checked, as during construction; that counts as off.
    return std::max(Levels->checkedId(), int(llOff));
}

void TLogDialog::ShowLevel(int Level)
{
    gbOptions->setVisible(Level > llOff);
    // Verbose and cleanup offer no warning option, so its mark is cleared and not just hidden. At
    // the long level the box is hidden for all kinds but backup, yet its mark stays.
    if (Level == llVerbose || lk == lkCleanup) {
        cbWarning->setChecked(false);
        cbWarning->setVisible(false);
    } else if (Level == llShort) {
        cbWarning->setText(Tr("Show warnings and detailed error messages"));
        cbWarning->setVisible(true);
    } else {
        cbWarning->setText(Tr("Show skipped files in log"));
        cbWarning->setVisible(lk == lkBackup);
    }
    // The error summary is offered from the long level on; below it the mark must not reach the
    // mode word.
    if (Level < llLong)
        cbErrSummary->setChecked(false);
    cbErrSummary->setVisible(Level >= llLong);
}

void TLogDialog::ShowLogDir(const QString &LogName)
{
    const bool show = ShowsLogDir(LogName);
    laDirLabel->setVisible(show);
    laLogDir->setVisible(show);
    if (!show)
        return;
    const QString dir = GetLogDir();
    // Width left for the path. With a group narrower than the field's minimum of 320 and a label
    // 60 wide, 320 - 60 - 30 = 230 pixels remain, and MinimizeName gets that as its limit.
    const int room = std::max(edLogname->minimumWidth(), gbLogFile->width()) - laDirLabel->sizeHint().width() - 30;
    const QString shown = MinimizeName(dir, laLogDir->fontMetrics(), room);
    laLogDir->setText(shown);
    // The whole folder as the hint when it had to be shortened.
    laLogDir->setToolTip(shown == dir ? QString() : dir);
}

void TLogDialog::ShowValues(int LogMode, const QString &LogName)
{
    const int level = GetLogLevel(LogMode);
    Levels->button(level)->setChecked(true);
    cbPrint->setChecked(LogMode & LogPrintAfterRun);
    // A hidden box keeps what the word holds: it comes back on OK.
    cbWarning->setChecked(LogMode & LogWarnings);
    cbErrSummary->setChecked(LogMode & LogErrorSummary);
    // Follows the setChecked calls because it may take marks back, for instance the error summary
    // at the short level.
    ShowLevel(level);
    if (!LogName.isEmpty()) {
        rbTaskLog->setChecked(true);
        // The name goes in before TaskLogClick, which would fill an empty field with the default
        // name.
        edLogname->setText(LogName);
        TaskLogClick();
        cbDelLog->setChecked(LogMode & LogDeletePrevious);
    } else {
        rbDefLog->setChecked(true);
        DefLogClick();
    }
    ShowLogDir(LogName);
}

// Warnings and error summary start unchecked at each new level, since the warning box means
// something else at short than at long. The print mark is kept.
void TLogDialog::ModeClick()
{
    ShowLevel(Level());
    cbWarning->setChecked(false);
    cbErrSummary->setChecked(false);
}

void TLogDialog::WarningClick()
{
    if (cbWarning->isChecked() && Level() == llOff) {
        Levels->button(llShort)->setChecked(true);
        ShowLevel(llShort);
    }
}

void TLogDialog::DefLogClick()
{
    // Drops the typed name, so going back to the task log starts with the default name. btLogReset
    // stays enabled: it is a direct way to switch to the task log.
    edLogname->clear();
    edLogname->setEnabled(false);
    btLogPh->setEnabled(false);
    cbDelLog->setEnabled(false);
    cbDelLog->setChecked(false);
    ShowLogDir(QString());
}

void TLogDialog::TaskLogClick()
{
    edLogname->setEnabled(true);
    btLogPh->setEnabled(true);
    cbDelLog->setEnabled(true);
    // Fills in a name only when there is none: "V-%taskname%.log" for a verify log, no prefix for
    // a backup log.
    if (edLogname->text().isEmpty())
        edLogname->setText(LogPref + TaskLogName);
    ShowLogDir(edLogname->text());
}

void TLogDialog::LogResetClick()
{
    edLogname->setText(LogPref + TaskLogName);
    // setChecked sends no clicked, so TaskLogClick is called to enable the fields. The focus comes
    // after that, because a disabled field cannot take it.
    rbTaskLog->setChecked(true);
    TaskLogClick();
    edLogname->setFocus();
}

void TLogDialog::LogPhClick()
{
    const QString ph = SelectPlaceholder(GetScreenBottomLeft(btLogPh), lk == lkBackup ? ptBuLog : ptOtherLog, QString());
    // The focus returns to the field even when no placeholder was picked. insert puts the text at
    // the cursor and replaces a selection.
    edLogname->setFocus();
    if (!ph.isEmpty())
        edLogname->insert(ph);
}

void TLogDialog::PrefsClick()
{
    const int mode = ProgSettings.LogSettings.LogMode;
    ShowValues(mode, mode & LogOwnFileForNewTasks ? TaskLogName : QString());
}

bool TLogDialog::Execute(QPoint APos, TLogKind LogKind, bool FileSelect, int &LogMode, QString &LogName)
{
    lk = LogKind;
    static const char *const prefixes[] = {"", "", "V-", "R-", "C-"};
    LogPref = QString::fromLatin1(prefixes[lk]);
    retranslate();
    gbLogFile->setVisible(FileSelect);
    ShowValues(LogMode, FileSelect ? LogName : QString());
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);
    adjustSize();
    PlaceForm(this, APos);
    Levels->checkedButton()->setFocus();
    if (exec() != mrOk)
        return false;
    // The word is built anew: bits without a control here, such as LogOwnFileForNewTasks, are not
    // carried over.
    int mode = LogModeOfControls(Level(), cbWarning->isChecked(), cbPrint->isChecked(), cbErrSummary->isChecked());
    if (!FileSelect) {
        // The name is not shown, so neither is its delete option.
        mode |= LogMode & LogDeletePrevious;
    } else if (rbDefLog->isChecked() || edLogname->text().trimmed().isEmpty()) {
        // A blank name counts as the default log file, and the delete mark is dropped with it.
        LogName.clear();
    } else {
        LogName = StoredLogName(edLogname->text(), GetLogDir());
        if (cbDelLog->isChecked())
            mode |= LogDeletePrevious;
    }
    LogMode = mode;
    return true;
}

QString StoredLogName(const QString &Typed, const QString &LogDir)
{
    // First the extension, then the path relative to LogDir; ShowsLogDir later reads a relative
    // name as lying in that folder.
    return MakeRelativePath(LogDir, AddExtension(Typed, LogExt, 0));
}

int LogModeOfControls(int Level, bool Warning, bool Print, bool ErrSummary)
{
    // The mask keeps a stray level value from setting option bits.
    return (Level & LogLevelMask) | (Warning ? LogWarnings : 0) | (Print ? LogPrintAfterRun : 0)
        | (ErrSummary ? LogErrorSummary : 0);
}

// Returns an empty string when the file can be written, else the message. Folders are tested first
// because exists is true for them as well. A relative name is resolved against the current
// directory, not the log folder.
QString LogFileProblem(const QString &FileName)
{
    const QFileInfo info(FileName);
    if (info.isDir())
        return SafeFormat(Tr("The log file is a folder: %s"), {FileName});
    if (info.exists())
        return info.isWritable() ? QString() : SafeFormat(Tr("The log file cannot be written: %s"), {FileName});
    // A file to be made: the nearest folder that exists must take it.
    QString dir = info.absolutePath();
    // Climbs to the nearest existing folder: for /data/logs/new/a.log with only /data present, dir
    // goes from /data/logs/new over /data/logs to /data. The second test ends the loop at the
    // root, whose absolutePath is the root itself.
    while (!QFileInfo(dir).exists() && QFileInfo(dir).absolutePath() != dir)
        dir = QFileInfo(dir).absolutePath();
    // Making an entry in a folder takes write and search permission. access tests them for the
    // real user id of the process.
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0
        ? QString()
        : SafeFormat(Tr("The log file cannot be written: %s"), {FileName});
}

bool EditLogSettings(QPoint APos, TLogKind LogKind, int &LogMode, QString &LogName)
{
    TLogDialog form(GetMainForm());
    return form.Execute(APos, LogKind, true, LogMode, LogName);
}

bool EditLogMode(QPoint APos, TLogKind LogKind, int &LogMode)
{
    // Fills the reference parameter; with FileSelect false Execute neither reads nor changes it.
    QString none;
    TLogDialog form(GetMainForm());
    return form.Execute(APos, LogKind, false, LogMode, none);
}
