/*
 * Holds secrets in a hash; with available false, Read still fills the value but returns false, and
 * Write changes nothing.
 */
#pragma once

#include "settings/ISecretStore.h"

#include <QHash>

// A secret store in memory; `available` false plays a desktop without one.
class FakeSecretStore : public ISecretStore
{
public:
    bool available = true;
    QHash<QString, QString> values;
    bool IsAvailable() override { return available; }
    bool Read(const QString& name, QString& value) override
    {
        value = values.value(name);
        return available;
    }
    bool Write(const QString& name, const QString& value) override
    {
        if (!available)
            return false;
        // An empty value deletes the name rather than storing it.
        if (value.isEmpty())
            values.remove(name);
        else
            values[name] = value;
        return true;
    }
};
