#include "CDlgUserInfo.h"

#include "app/CMainData.h"
#include "directory/CPhotoCache.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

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
    body.addEllipse(QRectF(size * 0.16, size * 0.58, size * 0.68, size * 0.6));
    painter.drawPath(body);
    return pixmap;
}

} // namespace

CDlgUserInfo::CDlgUserInfo(const CMainData& data, CPhotoCache* photos, QWidget* parent)
    : QDialog(parent), m_pPhotos(photos)
{
    setWindowTitle(data.Text(QStringLiteral("MAINMENU_USERINFO")));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_pPhoto = new QLabel(this);
    m_pPhoto->setFixedSize(kPhotoSize, kPhotoSize);
    m_pPhoto->setPixmap(DefaultPhoto(kPhotoSize));
    top->addWidget(m_pPhoto, 0, Qt::AlignTop);
    auto* form = new QFormLayout;
    for (const char* key : kFields) {
        const QString name = QString::fromLatin1(key);
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText); // what the directory says, never markup
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setObjectName(name);
        form->addRow(data.Text(name), value);
        m_values << qMakePair(name, value);
    }
    top->addLayout(form, 1);
    layout->addLayout(top);
    auto* close = new QPushButton(data.Text(QStringLiteral("GUEST_CLOSE")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    if (m_pPhotos)
        connect(m_pPhotos, &CPhotoCache::photoReady, this, [this](const QString& key) {
            if (key == m_fields.photoKey)
                ShowPhoto();
        });
}

QLabel* CDlgUserInfo::Value(const QString& key) const
{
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
    for (int i = 0; i < m_values.size(); ++i)
        m_values[i].second->setText(values[i]);
    ShowPhoto();
}

void CDlgUserInfo::ShowPhoto()
{
    QPixmap photo;
    if (m_pPhotos && !m_fields.photoKey.isEmpty()) {
        const QByteArray bytes = m_pPhotos->Photo(m_fields.photoKey, m_fields.photoTime);
        if (!bytes.isEmpty())
            photo.loadFromData(bytes);
    }
    if (photo.isNull())
        photo = DefaultPhoto(kPhotoSize);
    m_pPhoto->setPixmap(photo.scaled(kPhotoSize, kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace DLG_UI
