#pragma once

#include "CCompany.h"
#include "CControlServer.h"
#include "CMessengerServer.h"
#include "CServerStore.h"
#include "CSipRegistrar.h"
#include "CWebServer.h"
#include "SServerConfig.h"

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <memory>

namespace SRV {

// The whole reference server: company, store, messenger ports, web side and control
// port, started together. Tests run one in-process; the program wraps one.
class CDevServer : public QObject
{
    Q_OBJECT
public:
    CDevServer(CCompany company, SServerConfig config, QObject* parent = nullptr);
    ~CDevServer() override;

    // Without a certificate set beforehand, a self-signed one is made.
    void SetCertificate(const QSslCertificate& certificate, const QSslKey& key);
    bool Start(const QString& dbPath, QString* error);

    quint16 WebPort() const;
    quint16 Port() const { return m_messenger->Port(); }
    quint16 TlsPort() const { return m_messenger->TlsPort(); }
    quint16 ControlPort() const { return m_control.Port(); }
    // The SIP registrar's UDP port (0 when it is off).
    quint16 SipPort() const { return m_sip ? m_sip->Port() : 0; }
    QString ControlToken() const { return m_control.Token(); }
    const QSslCertificate& Certificate() const { return m_certificate; }

    CMessengerServer& Messenger() { return *m_messenger; }
    CWebServer& Web() { return *m_web; }
    CCompany& Company() { return m_company; }
    CServerStore& Store() { return m_store; }
    const SServerConfig& Config() const { return m_config; }

    // Applies organization changes (COMPANYGROUP / COMPANYUSER elements) to the company
    // and pushes them to everyone signed in. Returns how many elements were applied.
    int ApplyOrgChange(const QString& fragment);

private:
    void AddControlCommands();

    CCompany m_company;
    SServerConfig m_config;
    CServerStore m_store;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::unique_ptr<CMessengerServer> m_messenger;
    std::unique_ptr<CWebServer> m_web;
    std::unique_ptr<CSipRegistrar> m_sip;
    CControlServer m_control;
    std::unique_ptr<QTemporaryDir> m_tempFiles; // attachments of a server whose database is in memory
    int m_nMemoIndex = 0;                       // numbers the memos pushed through the control port
};

} // namespace SRV
