// The log commands of the control panel: the log of the selected task, any
// other log, the error log, the FTP and mail protocol logs, and deleting
// old logs by age. Every log is shown through ShowLog.
#include "app/BuMainWindow.h"
#include "app/LogCommands.h"
#include "app/ToolTasks.h"

#include "controls/SelectDateDialog.h"
#include "controls/ShowMemo.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "engine/task/TaskLog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace {

// ShowLog gives its viewer this full set, including the section, error and export buttons that the
// protocol logs do without.
const TShowDlgButtons AllViewerButtons = ShowButton(sbOpen) | ShowButton(sbErase) | ShowButton(sbPrint)
    | ShowButton(sbSearch) | ShowButton(sbSection) | ShowButton(sbError) | ShowButton(sbFont)
    | ShowButton(sbCodepage) | ShowButton(sbExport);
const TShowDlgButtons ProtocolViewerButtons = ShowButton(sbOpen) | ShowButton(sbErase) | ShowButton(sbPrint)
    | ShowButton(sbSearch) | ShowButton(sbFont) | ShowButton(sbCodepage);
// ShowProtocolLog passes this as the line to open at, where ShowLog passes 1; as a negative number
// it cannot clash with a real line.
constexpr int LastLine = -1;

// Yields caption and pattern pairs such as "Log files|*.log|all|*.*". A translation must keep the
// bars, because QtFileFilter splits the text at them.
QString LogFilter()
{
    return SafeFormat(Tr("Log files|*.%s|all|*.*"), {QStringLiteral("log")});
}

// "Name|*.x|Name|*.y" as Qt writes filters.
QString QtFileFilter(const QString &Filter)
{
    const QStringList Parts = Filter.split(QLatin1Char('|'));
    QStringList Out;
    // Takes two parts at a time, so a last part without a partner is dropped. "Log
    // files|*.log|all|*.*" becomes "Log files (*.log);;all (*.*)", and a pattern "*.a;*.b" becomes
    // "(*.a *.b)" because Qt separates patterns by spaces.
    for (int i = 0; i + 1 < Parts.size(); i += 2)
        Out << Parts[i] + QStringLiteral(" (") + QString(Parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '))
                   + QLatin1Char(')');
    return Out.join(QStringLiteral(";;"));
}

} // namespace

void TBuMainWindow::BuildLogMenu(QMenu *Logs)
{
    QMenu *Current = AddSubMenu(Logs, "pmiCurrentLog", N_("Selected task"));
    AddMenuItem(Current, "pmiShowCurrentLog", N_("Show log ..."), [this] { pmiShowCurrentLogClick(); });
    AddMenuItem(Current, "pmiDelCurrentLog", N_("Delete log ..."), [this] { pmiDelCurrentLogClick(); });
    // The backup page is shown first, so that the settings are edited on the page the user sees.
    AddMenuItem(Current, "pmiEditCurrentLog", N_("Edit log settings ..."), [this] {
        ShowPage(pgBackup);
        pnSelBackup->EditLogSettings();
    });
    // Name starts empty, so SelectLogFile begins in the log directory.
    AddMenuItem(Logs, "pmiSelectLog", N_("Show other log ..."), [this] {
        QString Name;
        if (SelectLogFile(Name))
            ShowLog(Name, false);
    });
    AddMenuItem(Logs, "pmiErrorLog", N_("Show error log ..."), [this] { pmiErrorLogClick(); });
    AddMenuItem(Logs, "pmiDeleteLogs", N_("Delete old log files ..."), [this] { pmiDeleteLogsClick(); });
    Logs->addSeparator();
    QMenu *Ftp = AddSubMenu(Logs, "pmiFtpLog", N_("FTP communication log"));
    AddMenuItem(Ftp, "pmiShowFtpLog", N_("Show ..."), [this] { ShowProtocolLog(FtpProtocolLog, FtpLogCodePage); });
    // The question is passed untranslated and only marked by N_; DeleteProtocolLog translates it
    // at the click, in the language then in use.
    AddMenuItem(Ftp, "pmiDelFtpLog", N_("Delete ..."),
                [this] { DeleteProtocolLog(FtpProtocolLog, N_("Delete FTP communication log file?")); });
    QMenu *Smtp = AddSubMenu(Logs, "pmiSmtpLog", N_("Mail delivery log"));
    AddMenuItem(Smtp, "pmiShowMailLog", N_("Show ..."), [this] { ShowProtocolLog(SmtpProtocolLog, 0); });
    AddMenuItem(Smtp, "pmiDelMailLog", N_("Delete ..."),
                [this] { DeleteProtocolLog(SmtpProtocolLog, N_("Delete mail delivery log file?")); });
}

// ShowLog, ShowProtocolLog and pmiChangelogClick all end here. If the ViewLog seam is set it
// receives the whole request and no viewer is opened.
void TBuMainWindow::ViewLogFile(const TLogView &View)
{
    if (Seams.ViewLog) {
        Seams.ViewLog(View);
        return;
    }
    // The section jumps look for the program name followed by " -", with ProgramName standing in
    // when InternalName is empty. The error jumps look for the line mark "  *** ".
    ShowTextFileEx(MakeCaption(Tr("Show log file"), QString()), View.File, Tr("Previous section"), Tr("Next section"),
                   (ProgramInfo.InternalName.isEmpty() ? ProgramName : ProgramInfo.InternalName) + QStringLiteral(" -"), Tr("Previous error"), Tr("Next error"), QStringLiteral("  *** "),
                   QtFileFilter(LogFilter()), QPoint(-1, -1), View.Line, View.Modal ? stModal : stShow, View.Buttons,
                   ProgSettings.PrinterSettings, View.CodePage);
}

// An empty name means the default log. If the file is missing, the user may pick another file,
// take the default log or give up.
void TBuMainWindow::ShowLog(const QString &ALogName, bool AShowModal)
{
    QString Name = ALogName.isEmpty() ? DefLogName : ALogName;
    if (!FileExists(Name)) {
        const int Answer = ShowSelectDialogAt(
            InfoPos(), Tr("View log"),
            Tr("Log file not found: ") + QStringLiteral("\r\n") + Name + QStringLiteral("\r\n")
                + Tr("Show other log file?"),
            mtError, {}, {Tr("Select"), Tr("Default")}, QString(), 0, 0, QString());
        // Answers follow the order of the button captions: 0 is "Select", 1 is "Default", and
        // anything else leaves without showing a log.
        if (Answer == 0) {
            // Name still holds the missing path, so the selection starts in that file's folder if
            // the folder exists.
            if (!SelectLogFile(Name))
                return;
        } else if (Answer == 1)
            Name = DefLogName;
        else
            return;
    }
    // The old viewer is closed only once a log is settled on, so giving up above leaves it open.
    CloseLogView();
    ViewLogFile({Name, AShowModal, AllViewerButtons, 1, 0});
}

// AName serves both ways: its folder is where the selection starts, and it receives the chosen
// file. When the result is false it is unchanged.
bool TBuMainWindow::SelectLogFile(QString &AName)
{
    // "/logs/a.log" starts in "/logs"; an empty name or a folder that no longer exists falls back
    // to the log directory.
    QString Dir = AName.isEmpty() ? QString() : QFileInfo(AName).absolutePath();
    if (Dir.isEmpty() || !XlDirectoryExists(Dir))
        Dir = GetLogDir();
    QString Chosen;
    if (Seams.SelectLogFile)
        Chosen = Seams.SelectLogFile(Dir);
    else {
        QFileDialog Dialog(this, Tr("Load log"), Dir, QtFileFilter(LogFilter()));
        Dialog.setFileMode(QFileDialog::ExistingFile);
        Dialog.setDefaultSuffix(QStringLiteral("log"));
        // value(0) yields an empty string for an empty list, which the check below treats like a
        // cancelled dialog.
        if (Dialog.exec() == QDialog::Accepted)
            Chosen = Dialog.selectedFiles().value(0);
    }
    if (Chosen.isEmpty())
        return false;
    AName = Chosen;
    return true;
}

// Reloads the text of a viewer that is on screen; without one, or with a hidden one, nothing
// happens.
void TBuMainWindow::UpdateLogView()
{
    if (TShowTextDialog *Viewer = ShownTextViewer(); Viewer && Viewer->isVisible())
        Viewer->ReloadText();
}

void TBuMainWindow::CloseLogView()
{
    if (TShowTextDialog *Viewer = ShownTextViewer(); Viewer && Viewer->isVisible())
        Viewer->close();
}

void TBuMainWindow::ShowLogFile(const QString &File)
{
    if (Seams.ShowLog)
        Seams.ShowLog(File);
    else
        ShowLog(File, false);
}

// On the tools page the log belongs to the current task of the open tab; on every other page it is
// that of the backup task.
QString TBuMainWindow::SelectedTaskLog() const
{
    if (CurrentPage() == pgTools) {
        // Any tab other than verify and cleanup counts as restore.
        const TToolKind Kind = pcTools->currentIndex() == tpVerify    ? TToolKind::Verify
                               : pcTools->currentIndex() == tpCleanup ? TToolKind::Cleanup
                                                                      : TToolKind::Restore;
        return GetTaskLogName(ToolSection(Kind), ToolPage(Kind)->Current);
    }
    // With no task selected in the list, the remembered FCurrentTask supplies the name.
    return GetBackupLogName(CurrentTask().isEmpty() ? FCurrentTask : CurrentTask());
}

void TBuMainWindow::pmiShowCurrentLogClick()
{
    ShowLog(SelectedTaskLog(), false);
}

void TBuMainWindow::pmiDelCurrentLogClick()
{
    // The path is fixed once, so the file named in the question is the one that gets deleted.
    const QString Log = SelectedTaskLog();
    if (!QFileInfo::exists(Log)) {
        ShowErrorMessageAt(InfoPos(), Tr("No log available!"));
        return;
    }
    if (!AskConfirmationAt(InfoPos(), SafeFormat(Tr("Delete log file \"%s\"?"), {Log}), mbYes))
        return;
    // Zero means success; any other result is a system error code and is shown as text below the
    // path.
    if (const int r = XlDeleteFile(Log, false))
        ShowErrorMessageAt(InfoPos(), Log + QStringLiteral("\r\n") + FormatSystemError(std::uint32_t(r)));
}

void TBuMainWindow::pmiErrorLogClick()
{
    // The error log opens like the protocol logs: modal, with the smaller button set and LastLine
    // as its start.
    ShowProtocolLog(ErrorLogName, 0);
}

void TBuMainWindow::ShowProtocolLog(const QString &Name, int CodePage)
{
    const QString File = JoinPath(GetLogDir(), Name);
    if (!QFileInfo::exists(File)) {
        ShowErrorMessageAt(InfoPos(), SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {File}));
        return;
    }
    // This comes after the existence check, so a missing file leaves an open viewer alone.
    CloseLogView();
    ViewLogFile({File, true, ProtocolViewerButtons, LastLine, CodePage});
}

// Question must be a source text marked with N_, since it is translated here.
void TBuMainWindow::DeleteProtocolLog(const QString &Name, const char *Question)
{
    const QString File = JoinPath(GetLogDir(), Name);
    if (!QFileInfo::exists(File)) {
        ShowErrorMessageAt(InfoPos(), SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {File}));
        return;
    }
    if (!AskConfirmationAt(QPoint(-1, -1), Tr(Question), mbYes))
        return;
    if (const int r = XlDeleteFile(File, false))
        ShowErrorMessageAt(InfoPos(), File + QStringLiteral("\r\n") + FormatSystemError(std::uint32_t(r)));
}

void TBuMainWindow::pmiDeleteLogsClick()
{
    // Works on a copy, so the choice made in the dialog does not alter the stored settings.
    TDateSelection Sel = ProgSettings.LogSettings.LogDelSettings;
    const QDateTime Now = QDateTime::currentDateTime();
    // The date offered is worked out from the stored mode and the present time before the dialog
    // opens.
    TryQDateTimeToDateTime(LogDeletePreset(Sel.Mode, Now), Sel.Date);
    const bool Chosen = Seams.SelectDate ? Seams.SelectDate(Tr("Delete Log files older than"), Sel)
                                         : SelectDate(InfoPos(), Tr("Delete Log files older than"), Sel);
    if (!Chosen)
        return;
    const QString Dir = GetLogDir();
    // The time is read again because the dialog may have been open for a while since Now was
    // taken.
    const int Count = DeleteOldLogs(Dir, Sel, QDateTime::currentDateTime());
    ShowInfoMessageAt(InfoPos(), Dir + QStringLiteral("\r\n") + DeletedFilesText(Count));
}
