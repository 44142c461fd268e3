#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <vector>

// aiosmtpd on 127.0.0.1 and a free port; every message it accepts, parsed by Python's email
// package, as one JSON object.
class SmtpSink final {
public:
    SmtpSink();
    ~SmtpSink();

    uint16_t port() const { return m_port; }
    // Waits until at least count messages have arrived and returns them in order.
    std::vector<QJsonObject> waitForMessages(int count, int timeoutMs = 10000);
    int messageCount() const;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    uint16_t m_port = 0;
};

// An SMTP peer in this process: greets, answers every command line with 250 and DATA
// with 354, and records what it receives. It can fall silent after a number of answers, or
// stop reading after the go-ahead to DATA so that the client's writes block.
class AnsweringPeer final : public QObject {
public:
    AnsweringPeer();

    uint16_t port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }
    int connections() const { return m_connections; }

    int answersBeforeSilence = -1; // -1: never silent
    bool stopReadingAtData = false;
    // A RCPT TO for this address is answered with refusal instead of 250.
    QByteArray refusedRecipient;
    QByteArray refusal = "550 5.1.1 unknown user";

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_received;
    QByteArray m_pending;
    int m_answers = 0;
    int m_connections = 0;
    bool m_inData = false;
};
