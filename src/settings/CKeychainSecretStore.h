#pragma once

#include "ISecretStore.h"

// The system secret store (Secret Service or KWallet) through QtKeychain.
// Each call waits for its job in a local event loop: the store answers locally
// and quickly, and the window keeps painting meanwhile.
class CKeychainSecretStore : public ISecretStore
{
public:
    explicit CKeychainSecretStore(QString service = QStringLiteral("orbelintalk"));
    bool IsAvailable() override;
    bool Read(const QString& name, QString& value) override;
    bool Write(const QString& name, const QString& value) override;

private:
    void NoteFailure(int error, const QString& text);

    QString m_strService;
    bool m_bAvailable = true;
};
