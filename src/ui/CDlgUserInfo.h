#pragma once

#include "app/CMainCommands.h"

#include <QDialog>

class CMainData;
class CPhotoCache;
class QLabel;
class QPushButton;

namespace DLG_UI {

// A colleague's card: name, presence, department, position, nickname, mail, phones and
// photo, with a button to chat with him. It stays open; clicking another colleague in
// the tree shows that one.
class CDlgUserInfo : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPhotoSize = 96;

    CDlgUserInfo(const CMainData& data, CPhotoCache* photos, QWidget* parent = nullptr);
    void Show(const SUserInfoFields& fields);
    const SUserInfoFields& Shown() const { return m_fields; }
    // The value label of a field, by its language key (USERINFO_NAME ...).
    QLabel* Value(const QString& key) const;
    // The presence as text ("Online", "Busy" ...) with its icon.
    QLabel* Presence() const { return m_pPresence; }
    QLabel* PresenceIcon() const { return m_pPresenceIcon; }
    QPushButton* ChatButton() const { return m_pChat; }
    // The language key of a presence: the status, or signed out without a PC login.
    static QString PresenceKey(int status, const QString& pcLoginType);

signals:
    // The user asked to chat with the colleague shown.
    void chatRequested(const QString& userKey);

private:
    void ShowPhoto();

    const CMainData& m_data;
    CPhotoCache* m_pPhotos;
    QLabel* m_pPresence;
    QLabel* m_pPresenceIcon;
    QPushButton* m_pChat;
    SUserInfoFields m_fields;
    QLabel* m_pPhoto;
    QList<QPair<QString, QLabel*>> m_values;
};

} // namespace DLG_UI
