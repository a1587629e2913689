/*
 * Turns QtKeychain's asynchronous jobs into blocking calls behind ISecretStore. Read and Write
 * each run one job through RunJob. Errors that mean the store itself is unusable clear
 * m_bAvailable through NoteFailure, and after that each call returns false at once without
 * starting a job.
 */
#include "CKeychainSecretStore.h"

#include "resources/DiagLog.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {
// Runs a keychain job to its end and returns its error code.
int RunJob(QKeychain::Job& job)
{
    QEventLoop loop;
    bool finished = false;
    // The finished flag lets a job that ends inside start() skip the loop, which would otherwise
    // wait for a signal that had already been sent.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The jobs live on the caller's stack, so the library must not delete them when they finish.
    job.setAutoDelete(false);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}
} // namespace

CKeychainSecretStore::CKeychainSecretStore(QString service) : m_strService(std::move(service)) {}

bool CKeychainSecretStore::IsAvailable()
{
    return m_bAvailable;
}

void CKeychainSecretStore::NoteFailure(int error, const QString& text)
{
    // Any other error code fails only this call and leaves the store marked usable.
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError ||
        error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied) {
        // Only the first failure is logged.
        if (m_bAvailable)
            DiagLog(QStringLiteral("secret store not available (%1)").arg(text));
        m_bAvailable = false;
    }
}

bool CKeychainSecretStore::Read(const QString& name, QString& value)
{
    value.clear();
    if (!m_bAvailable)
        return false;
    QKeychain::ReadPasswordJob job(m_strService);
    job.setKey(name);
    const int error = RunJob(job);
    if (error == QKeychain::NoError) {
        value = job.textData();
        return true;
    }
    // A missing entry counts as success, with value left empty.
    if (error == QKeychain::EntryNotFound)
        return true;
    NoteFailure(error, job.errorString());
    return false;
}

bool CKeychainSecretStore::Write(const QString& name, const QString& value)
{
    if (!m_bAvailable)
        return false;
    // An empty value deletes the entry, and deleting an entry that does not exist also succeeds.
    if (value.isEmpty()) {
        QKeychain::DeletePasswordJob job(m_strService);
        job.setKey(name);
        const int error = RunJob(job);
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
            return true;
        NoteFailure(error, job.errorString());
        return false;
    }
    QKeychain::WritePasswordJob job(m_strService);
    job.setKey(name);
    job.setTextData(value);
    const int error = RunJob(job);
    if (error == QKeychain::NoError)
        return true;
    NoteFailure(error, job.errorString());
    return false;
}
