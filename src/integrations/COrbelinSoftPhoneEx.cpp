/*
 * Static helpers shared by every soft-phone engine: readable call-state names for the log, and the
 * device-list text format.
 */
#include "COrbelinSoftPhoneEx.h"

QString COrbelinSoftPhoneEx::StateName(int state)
{
    static const char* const kNames[] = {
        "INV_STATE_NULL",       "INV_STATE_CALLING",   "INV_STATE_INCOMING",     "INV_STATE_EARLY",
        "INV_STATE_CONNECTING", "INV_STATE_CONFIRMED", "INV_STATE_DISCONNECTED",
    };
    if (state < 0 || state >= int(std::size(kNames)))
        return QString::number(state);
    return QString::fromLatin1(kNames[state]);
}

QString COrbelinSoftPhoneEx::JoinDeviceNames(const QStringList& devices)
{
    QString list = QStringLiteral("default|");
    for (const QString& device : devices)
        list += QString(device).replace(QLatin1Char('|'), QLatin1Char('/')) + QLatin1Char('|');
    return list;
}
