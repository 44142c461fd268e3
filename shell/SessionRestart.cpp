/*
 * Builds the command line that restarts the program and hands it over at each save request, with
 * the word folder captured when the connection was made.
 */
#include "shell/SessionRestart.h"

#include <QGuiApplication>
#include <QSessionManager>

QStringList restartCommand(const QString& program, const QString& wordFolder, const QString& session)
{
    QStringList command{program, QStringLiteral("--word-folder"), wordFolder};
    if (!session.isEmpty())
        command << QStringLiteral("-session") << session;
    return command;
}

QMetaObject::Connection keepWordFolderAcrossSessions(QGuiApplication& app, const QString& wordFolder)
{
    // Qt's own command is the bare program, which a session manager starts in the home folder.
    return QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, [wordFolder](QSessionManager& manager) {
        // Id "a1" and key "b2" give "a1_b2"; with no id the string stays empty and restartCommand
        // leaves out "-session".
        const QString session =
            manager.sessionId().isEmpty() ? QString() : manager.sessionId() + QLatin1Char('_') + manager.sessionKey();
        manager.setRestartCommand(restartCommand(QCoreApplication::applicationFilePath(), wordFolder, session));
    });
}
