/*
 * Gives restore and cleanup runs their cancel check and their mail report. InitRunMail starts the
 * report, MailLine adds to it and SendRunMail sends it. Each step goes to its own seam if that is
 * set, else to FMail, so a seam set for one step alone leaves the others with FMail.
 */
#include "maintenance/MaintenanceRun.h"

#include "core/seams/ProgressSink.h"
#include "core/settings/VxUtils.h"
#include "core/text/Translate.h"

#include <exception>

// FMail is given Log, which the class declares earlier and so constructs first.
TMaintenanceRun::TMaintenanceRun(const QString &Caption, const QString &Action, const QString &Subject)
    : FMail(Log), FAction(Action), FSubject(Subject)
{
    FMail.Caption = Caption;
    AutoWaitTime = ProgSettings.ViewSettings.AutoWaitTime;
}

TMaintenanceRun::~TMaintenanceRun() = default;

TProgressSink *TMaintenanceRun::Sink() const
{
    return GetProgressSink();
}

bool TMaintenanceRun::Stopped() const
{
    return Sink()->RunControl().Canceled();
}

void TMaintenanceRun::MailLine(TMailMode Mode, const QString &Line)
{
    // Kept whether the line goes to the seam or to FMail.
    MailLines.append(Line);
    if (Seams.AddToMail)
        Seams.AddToMail(Line);
    else
        FMail.AddToMail(Mode, Line);
}

void TMaintenanceRun::InitRunMail(TMailMode Mode, TDateTime Start, const QString &Title)
{
    MailLines.clear();
    if (Seams.InitMail)
        Seams.InitMail(Mode, Start, FAction, Title);
    else
        FMail.InitMail(Mode, Start, FAction, Title);
}

void TMaintenanceRun::SendRunMail(TMailMode Mode, const TMailData &Data, const QString &TaskName, TDateTime Start,
                                  const QString &Text, const QString &Status, bool Error, TInteraction IaMode)
{
    if (Seams.SendMail) {
        Seams.SendMail(Mode, Data, Start, Now(), TaskName, FSubject, Text, Status, Error, IaMode);
        return;
    }
    // An exception of the mailer ends as a log line; one of the seam above reaches the caller.
    try {
        FMail.SendMail(Mode, Data, Start, Now(), TaskName, FSubject, Text, Status, Error, IaMode);
    } catch (const std::exception &e) {
        Log.WriteToLog(llShort, LogErrorPrefix + Tr("Unexpected error") + QStringLiteral(" (")
                                    + QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
}
