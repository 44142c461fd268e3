#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QGuiApplication;

// The command a session manager runs to bring the program back: the program itself in the
// word folder it runs in, with the session it was saved under.
QStringList restartCommand(const QString& program, const QString& wordFolder, const QString& session);

// Hands the session manager that command whenever it saves the session.
QMetaObject::Connection keepWordFolderAcrossSessions(QGuiApplication& app, const QString& wordFolder);
