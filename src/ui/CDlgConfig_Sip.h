#pragma once

#include "integrations/COrbelinSoftPhoneEx.h"

#include <QWidget>

#include <memory>

class CMainData;
class QComboBox;
class QLabel;

namespace DLG_UI {

// The settings page of the voice and video devices: speaker, microphone and camera,
// offered from the phone's device lists (the entries after the first) and typed freely.
// The camera row shows only when the server offers video calls.
class CDlgConfig_Sip : public QWidget
{
    Q_OBJECT
public:
    // phone: asked for the device lists once, here.
    CDlgConfig_Sip(CMainData& data, std::unique_ptr<COrbelinSoftPhoneEx> phone, bool videoEnabled,
                   QWidget* parent = nullptr);
    ~CDlgConfig_Sip() override;

    // The choices into the settings record, and the record saved.
    void Apply();
    // The entries a device list gives a combo box: from the second one on, up to the first
    // empty entry.
    static QStringList Entries(const QString& list);

    QComboBox* SpeakerBox() const { return m_pSpeaker; }
    QComboBox* MicrophoneBox() const { return m_pMicrophone; }
    QComboBox* CameraBox() const { return m_pCamera; }
    QLabel* CameraLabel() const { return m_pCameraLabel; }

private:
    CMainData& m_data;
    QComboBox* m_pSpeaker;
    QComboBox* m_pMicrophone;
    QComboBox* m_pCamera;
    QLabel* m_pCameraLabel;
};

} // namespace DLG_UI
