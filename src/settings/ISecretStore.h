#pragma once

#include <QString>

// Where saved passwords live when the desktop offers a secret store.
class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    // False once the store has shown that it cannot be used on this desktop.
    virtual bool IsAvailable() = 0;
    // Reads a secret; a missing entry gives an empty value and true. False when the store failed.
    virtual bool Read(const QString& name, QString& value) = 0;
    // Writes a secret; an empty value removes it. False when the store failed.
    virtual bool Write(const QString& name, const QString& value) = 0;
};
