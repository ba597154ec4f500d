// The ready FTP connection of a restore, verify or cleanup run: made from
// the task's [Ftp] settings, logged in with the certificate check the task
// asks for, standing in the task's remote folder.
#pragma once

#include "core/settings/FtpParams.h"
#include "net/FtpUtils.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

// The client of FtpPar, connected (FtpPar.ConnAttempts attempts, the
// certificate checked as the settings ask) but in no folder yet. A missing
// login or proxy password is asked at PromptAt and kept in FtpPar, so that
// it is not asked again while FtpPar lives. False with Ftp empty and Reason
// the cause, as OpenFtpConnection.
// Prepare, when given, readies the client before it connects.
bool ConnectFtpClient(TFtpParams &FtpPar, QPoint PromptAt, std::shared_ptr<TExtFtp> &Ftp, QString &Reason,
                      const std::function<void(TExtFtp &)> &Prepare = {});

// What a run writes into its task log before it connects with FtpPar: that
// the HOST command it asks for is not sent, and why. "" when it asks for none.
QString FtpHostNotice(const TFtpParams &FtpPar);

// What OpenFtpConnection does with a task's folder found under neither
// its typed nor its case-mapped name.
enum class TMissingFtpDir { Make, Refuse };

// Creates the client with the program's TLS trust (the key's pass phrase is
// the program setting), the run's temporary folder and the protocol log
// "VxFtp.log" in the log folder (written when the settings ask for it),
// applies FtpPar and connects with FtpPar.ConnAttempts attempts. A missing
// login or proxy password is asked through the secret prompt; an empty user
// name logs in as "anonymous", whose empty password is not asked for. Then
// the remote folder FtpPar.Directory is entered (TExtFtp::EnterTypedDir),
// created when missing unless Missing refuses that.
//
// The client works for the run of the progress sink (TExtFtp::SetRunWait):
// the run's cancel ends every wait, and the run's events are served while
// the server is waited for.
//
// True with Ftp connected and CurrentDir() the task's folder. False with Ftp
// empty and Reason the cause (a cancelled prompt, the client's error text),
// which the caller logs: the freed client can no longer tell it.
//
// Ftp is shared so that a transfer thread left behind after the copy
// time-out keeps the client alive; its owner then drops its reference and
// opens a new connection instead of using this one again.
bool OpenFtpConnection(const TFtpParams &FtpPar, std::shared_ptr<TExtFtp> &Ftp, QString &Reason,
                       TMissingFtpDir Missing = TMissingFtpDir::Make);

// The log-in name of FtpPar: its user name, "anonymous" when that is empty.
QString FtpLoginName(const TFtpParams &FtpPar);
