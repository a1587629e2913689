#pragma once

#include <QObject>
#include <QString>

class QSoundEffect;

// Plays the short notice sounds (a new message, a notice) without blocking. A missing
// file, an unreadable one or a machine without sound output plays nothing.
class CSoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit CSoundPlayer(QObject* parent = nullptr);
    // Returns whether playing started.
    bool Play(const QString& path);
    // One player for the whole program.
    static CSoundPlayer& Instance();

private:
    QSoundEffect* m_pEffect = nullptr;
    QString m_strLoaded;
};
