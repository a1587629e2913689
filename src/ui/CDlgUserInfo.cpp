/*
 * Shows one directory entry in a non-modal dialog: a photo, nine labelled fields with a status row
 * after the name, and Chat and Close buttons. The constructor builds the rows once and keeps each
 * field's key with its label. Show copies an SUserInfoFields in, fills the labels by position,
 * sets the presence text and icon, and asks for the photo. A photo the cache reports later through
 * photoReady replaces the drawn default, but only for the entry still shown.
 */
#include "CDlgUserInfo.h"

#include "CSimpleTreeCtrl.h"
#include "app/CMainData.h"
#include "directory/CPhotoCache.h"
#include "resources/CImageFolders.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

// The order of these keys matches the values array in Show, which fills labels by index; both hold
// nine entries.
const char* const kFields[] = {"USERINFO_NAME",     "USERINFO_FOLDER", "USERINFO_POSITION",
                               "USERINFO_TALKNAME", "USERINFO_EMAIL",  "USERINFO_MOBILEPHONE",
                               "USERINFO_PHONE",    "USERINFO_FAX",    "USERINFO_LOCALPHONE"};

// Our own default picture: a grey head and shoulders.
QPixmap DefaultPhoto(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(0xE8, 0xEC, 0xF0));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xA8, 0xB2, 0xBC));
    painter.drawEllipse(QRectF(size * 0.32, size * 0.16, size * 0.36, size * 0.36));
    QPainterPath body;
    // With size s the body ellipse runs from 0.58s to 1.18s, past the bottom edge, so only the
    // shoulders show.
    body.addEllipse(QRectF(size * 0.16, size * 0.58, size * 0.68, size * 0.6));
    painter.drawPath(body);
    return pixmap;
}

} // namespace

CDlgUserInfo::CDlgUserInfo(const CMainData& data, CPhotoCache* photos, QWidget* parent)
    : QDialog(parent), m_data(data), m_pPhotos(photos)
{
    setWindowTitle(data.Text(QStringLiteral("MAINMENU_USERINFO")));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_pPhoto = new QLabel(this);
    m_pPhoto->setFixedSize(kPhotoSize, kPhotoSize);
    // The label shows the drawn default until Show is called.
    m_pPhoto->setPixmap(DefaultPhoto(kPhotoSize));
    top->addWidget(m_pPhoto, 0, Qt::AlignTop);
    auto* form = new QFormLayout;
    // Whether he can answer now comes right after who he is.
    auto* presence = new QHBoxLayout;
    m_pPresenceIcon = new QLabel(this);
    m_pPresenceIcon->setFixedSize(22, 19);
    m_pPresence = new QLabel(this);
    m_pPresence->setObjectName(QStringLiteral("presence"));
    m_pPresence->setTextFormat(Qt::PlainText);
    presence->addWidget(m_pPresenceIcon);
    presence->addWidget(m_pPresence, 1);
    for (const char* key : kFields) {
        const QString name = QString::fromLatin1(key);
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText); // what the directory says, never markup
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setObjectName(name);
        form->addRow(data.Text(name), value);
        // Kept in kFields order, which Show's index filling and Value's lookup rely on.
        m_values << qMakePair(name, value);
        // The status row goes in right after the name row, so it is second in the form.
        if (name == u"USERINFO_NAME")
            form->addRow(data.Text(QStringLiteral("USERINFO_STATUS")), presence);
    }
    top->addLayout(form, 1);
    layout->addLayout(top);
    m_pChat = new QPushButton(data.Text(QStringLiteral("MAINMENU_TALK")), this);
    m_pChat->setObjectName(QStringLiteral("chat"));
    m_pChat->setDefault(true);
    auto* close = new QPushButton(data.Text(QStringLiteral("GUEST_CLOSE")), this);
    // Close is not auto-default, so Enter goes to Chat.
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pChat);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_pChat, &QPushButton::clicked, this, [this] {
        // Nothing is sent before Show has given a key.
        if (!m_fields.key.isEmpty())
            emit chatRequested(m_fields.key);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    if (m_pPhotos)
        connect(m_pPhotos, &CPhotoCache::photoReady, this, [this](const QString& key) {
            // m_fields is read when the signal arrives, so a reply for an entry shown earlier does
            // nothing once another entry is shown.
            if (key == m_fields.photoKey)
                ShowPhoto();
        });
}

QLabel* CDlgUserInfo::Value(const QString& key) const
{
    // A linear scan over the nine rows; an unknown key gives nullptr.
    for (const auto& [name, label] : m_values)
        if (name == key)
            return label;
    return nullptr;
}

void CDlgUserInfo::Show(const SUserInfoFields& fields)
{
    m_fields = fields;
    const QString values[] = {fields.name,   fields.folder, fields.position, fields.nickname, fields.email,
                              fields.mobile, fields.phone,  fields.fax,      fields.extension};
    // values[i] goes to the i-th row: index 3 is fields.nickname, shown under USERINFO_TALKNAME.
    for (int i = 0; i < m_values.size(); ++i)
        m_values[i].second->setText(values[i]);
    QString presence = m_data.Text(PresenceKey(fields.status, fields.pcLoginType));
    // Only a mobile login type of exactly "4" appends ", " and the STATUS_MOBILE text to the
    // presence text.
    if (fields.mobileLoginType == u"4")
        presence += QStringLiteral(", ") + m_data.Text(QStringLiteral("STATUS_MOBILE"));
    m_pPresence->setText(presence);
    const QString image = CSimpleTreeCtrl::StatusImage(fields.status, fields.pcLoginType);
    // An empty image name clears the icon instead of loading a path that names no file.
    m_pPresenceIcon->setPixmap(image.isEmpty() ? QPixmap()
                                               : QPixmap(m_data.ImagePath(CImageFolders::Status, image)));
    // Nobody chats with himself.
    m_pChat->setEnabled(!fields.key.isEmpty() && fields.key != m_data.m_session.OwnKey());
    // Called last, after m_fields is set, because ShowPhoto reads the photo key and time from it.
    ShowPhoto();
}

QString CDlgUserInfo::PresenceKey(int status, const QString& pcLoginType)
{
    // As the tree draws him: without a PC login he is signed out whatever his status.
    if (pcLoginType.isEmpty() || pcLoginType == u"0")
        return QStringLiteral("STATUS_LOGOUT");
    // Status 3 with login type "1" gives STATUS_BUSY; the same status with "" or "0" gives
    // STATUS_LOGOUT.
    switch (status) {
    case 1:
        return QStringLiteral("STATUS_ONLINE");
    case 2:
        return QStringLiteral("STATUS_IDLE");
    case 3:
        return QStringLiteral("STATUS_BUSY");
    case 4:
        return QStringLiteral("STATUS_MEETING");
    case 5:
        return QStringLiteral("STATUS_LUNCH");
    case 6:
        return QStringLiteral("STATUS_PHONE");
    case 7:
        return QStringLiteral("STATUS_OUT");
    case 8:
        return QStringLiteral("STATUS_PCOFF");
    case 0:
        return QStringLiteral("STATUS_LOGOUT");
    default:
        // A code this version does not know: he is signed in, at least.
        return QStringLiteral("STATUS_ONLINE");
    }
}

void CDlgUserInfo::ShowPhoto()
{
    QPixmap photo;
    if (m_pPhotos && !m_fields.photoKey.isEmpty()) {
        // The cache is asked with the entry's photo time as well as its key; empty bytes, or bytes
        // that do not decode, fall back to the default picture.
        const QByteArray bytes = m_pPhotos->Photo(m_fields.photoKey, m_fields.photoTime);
        if (!bytes.isEmpty())
            photo.loadFromData(bytes);
    }
    if (photo.isNull())
        photo = DefaultPhoto(kPhotoSize);
    // Scaled to fit the kPhotoSize square with its aspect ratio kept.
    m_pPhoto->setPixmap(photo.scaled(kPhotoSize, kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace DLG_UI
