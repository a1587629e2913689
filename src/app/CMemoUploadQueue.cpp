#include "CMemoUploadQueue.h"

#include <QNetworkAccessManager>

CMemoUploadQueue::CMemoUploadQueue(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_pNetwork(network)
{}

CMemoUploadQueue::~CMemoUploadQueue() = default;

QByteArray CMemoUploadQueue::Boundary()
{
    return QByteArrayLiteral("--------------------123456789");
}

QByteArray CMemoUploadQueue::PartHead(const QString&)
{
    return {};
}

QByteArray CMemoUploadQueue::PartTail()
{
    return {};
}

QString CMemoUploadQueue::KeyFromAnswer(const QByteArray&)
{
    return {};
}

bool CMemoUploadQueue::Start(const QString&, const QString&, const QList<SMemoUploadItem>&)
{
    return false;
}

void CMemoUploadQueue::Cancel() {}
