#pragma once

#include "app/CMainCommands.h"

#include <QDialog>

class CMainData;
class CPhotoCache;
class QLabel;

namespace DLG_UI {

// A colleague's card: name, department, position, nickname, mail, phones and photo.
// It stays open; clicking another colleague in the tree shows that one.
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

private:
    void ShowPhoto();

    CPhotoCache* m_pPhotos;
    SUserInfoFields m_fields;
    QLabel* m_pPhoto;
    QList<QPair<QString, QLabel*>> m_values;
};

} // namespace DLG_UI
