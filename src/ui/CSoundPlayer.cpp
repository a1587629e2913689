/*
 * Plays a sound file without waiting, through one QSoundEffect. The effect is created on the first
 * playable call and gets a new source only when the path differs from the last one. Instance makes
 * a single player owned by the application object.
 */
#include "CSoundPlayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

CSoundPlayer::CSoundPlayer(QObject* parent) : QObject(parent) {}

CSoundPlayer& CSoundPlayer::Instance()
{
    static CSoundPlayer* player = new CSoundPlayer(QCoreApplication::instance());
    return *player;
}

bool CSoundPlayer::Play(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile() || QMediaDevices::audioOutputs().isEmpty())
        return false;
    if (!m_pEffect)
        m_pEffect = new QSoundEffect(this);
    if (m_strLoaded != path) {
        m_strLoaded = path;
        m_pEffect->setSource(QUrl::fromLocalFile(path));
    }
    m_pEffect->play();
    return true;
}
