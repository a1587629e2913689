/*
 * Builds the voice and video settings page. The phone passed in is asked once for its speaker,
 * microphone and camera lists, each list is split into combo box entries, and each box starts on
 * the name saved in the settings record. The phone is closed at the end of the constructor and not
 * kept. Apply copies the trimmed text of the boxes back into the record and saves it.
 */
#include "CDlgConfig_Sip.h"

#include "app/CMainData.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace DLG_UI {

namespace {

// Editable so that a device missing from the list can be typed; on an editable box setCurrentText
// shows the saved name even when no entry matches it.
QComboBox* DeviceBox(const QStringList& entries, const QString& chosen, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(entries);
    box->setCurrentText(chosen);
    return box;
}

} // namespace

CDlgConfig_Sip::CDlgConfig_Sip(CMainData& data, std::unique_ptr<COrbelinSoftPhoneEx> phone, bool videoEnabled,
                               QWidget* parent)
    : QWidget(parent), m_data(data)
{
    // Without a phone these stay empty and every box starts with no entries.
    QString speakers, microphones, cameras;
    if (phone) {
        phone->GetDeviceNameInfo(speakers, microphones);
        phone->GetVideoDeviceNameInfo(cameras);
    }
    const CMainSetting& setting = data.m_setting;

    auto* grid = new QGridLayout(this);
    auto* title = new QLabel(data.Text(QStringLiteral("AUDIO_SET")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    grid->addWidget(title, 0, 0, 1, 2);
    grid->addWidget(new QLabel(data.Text(QStringLiteral("SPEAK_SET")), this), 1, 0);
    m_pSpeaker = DeviceBox(Entries(speakers), setting.m_strAudioOutput, this);
    grid->addWidget(m_pSpeaker, 1, 1);
    grid->addWidget(new QLabel(data.Text(QStringLiteral("MIC_SET")), this), 2, 0);
    m_pMicrophone = DeviceBox(Entries(microphones), setting.m_strAudioInput, this);
    grid->addWidget(m_pMicrophone, 2, 1);
    m_pCameraLabel = new QLabel(data.Text(QStringLiteral("VIDEO_SET")), this);
    grid->addWidget(m_pCameraLabel, 3, 0);
    m_pCamera = DeviceBox(Entries(cameras), setting.m_strVideoName, this);
    grid->addWidget(m_pCamera, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    m_pCameraLabel->setVisible(videoEnabled);
    m_pCamera->setVisible(videoEnabled);
    // The phone is needed only for the lists; the unique_ptr releases it when the constructor
    // returns.
    if (phone)
        phone->O_Phone_Close();
}

CDlgConfig_Sip::~CDlgConfig_Sip() = default;

QStringList CDlgConfig_Sip::Entries(const QString& list)
{
    QStringList entries;
    // Example: "x|A|B||C" splits into x, A, B, "", C; index 0 is skipped, A and B are taken, and
    // the empty part stops the loop, so C is never offered.
    const QStringList parts = list.split(QLatin1Char('|'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts.at(i).isEmpty())
            break;
        entries << parts.at(i);
    }
    return entries;
}

void CDlgConfig_Sip::Apply()
{
    CMainSetting& setting = m_data.m_setting;
    setting.m_strAudioOutput = m_pSpeaker->currentText().trimmed();
    setting.m_strAudioInput = m_pMicrophone->currentText().trimmed();
    // A camera that is not offered keeps what was chosen before.
    if (m_pCamera->isVisibleTo(this))
        setting.m_strVideoName = m_pCamera->currentText().trimmed();
    setting.Save();
}

} // namespace DLG_UI
