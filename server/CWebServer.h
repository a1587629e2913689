#pragma once

#include "CCompany.h"
#include "CServerStore.h"
#include "SServerConfig.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <functional>

namespace SRV {

// The groupware web side the client needs: the server description, the settings
// copy, user photos and the one-time web login keys.
class CWebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    CWebServer(const CCompany& company, CServerStore& store, const SServerConfig& config,
               QObject* parent = nullptr);

    // The messenger ports written into the description.
    void SetMessengerPorts(quint16 port, quint16 tlsPort)
    {
        m_nPort = port;
        m_nTlsPort = tlsPort;
    }
    // Turns a one-time key into the login ID it was issued to (empty when unknown or used).
    void SetWebKeyTaker(std::function<QString(const QString&)> taker) { m_takeWebKey = std::move(taker); }

    QByteArray ServerXml() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    static bool IsSafeId(const QString& id);
    // True when the query's one-time key was issued to the login ID `id` (the key is
    // used up either way).
    bool ProvesId(const QUrlQuery& query, const QString& id, const QString& what) const;

    const CCompany& m_company;
    CServerStore& m_store;
    const SServerConfig& m_config;
    quint16 m_nPort = 0;
    quint16 m_nTlsPort = 0;
    std::function<QString(const QString&)> m_takeWebKey;
};

} // namespace SRV
