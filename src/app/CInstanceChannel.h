#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// Talk between two copies of the messenger run by the same user: a later start hands
// a link over, or asks the running one to show itself. The channel is a local socket
// in the user's runtime folder that only the user can open.
class CInstanceChannel : public QObject
{
    Q_OBJECT
public:
    // name: the socket name; empty for the user's default.
    explicit CInstanceChannel(const QString& name = {}, QObject* parent = nullptr);

    // Sends to a running copy; false when none answers.
    bool SendShow() const;
    bool SendLink(const QString& linkText) const;
    // Becomes the running copy; false when another copy holds the name.
    bool Listen();
    const QString& Name() const { return m_strName; }

signals:
    void showRequested();
    void linkReceived(const QString& linkText);

private:
    bool Send(const QByteArray& message) const;
    void OnConnection();

    QString m_strName;
    QLocalServer m_server;
};
