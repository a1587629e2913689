/*
 * Shows a Yes/No warning about a certificate that failed verification and reports the choice
 * through a callback. It builds an upper-case hex SHA-1 fingerprint and combines it with the
 * subject, issuer, ISO validity dates and the joined error list into a translated message. It then
 * opens the box window-modally without waiting for it. The box deletes itself when closed, and its
 * finished signal hands the captured question id and the Yes/No result to answer.
 */
#include "CertificateQuestion.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

void AskCertificateQuestion(QWidget* parent, const COM_SOCKET::SCertificateInfo& info,
                            std::function<void(int questionId, bool accept)> answer)
{
    QString fingerprint;
    // Each byte adds two hex digits and a colon, so bytes 0x0a and 0xff give "0A:FF:". The cast to
    // uchar stops a negative char from being formatted as a large sign-extended value.
    for (char byte : info.sha1)
        fingerprint += QStringLiteral("%1:").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    // Removes the trailing colon. On an empty sha1 the string is already empty and stays so.
    fingerprint.chop(1);
    auto* box = new QMessageBox(
        QMessageBox::Warning, parent ? parent->windowTitle() : QString(),
        QCoreApplication::translate("CertificateQuestion",
                                    "The server's certificate could not be verified.\n\n"
                                    "Subject: %1\nIssuer: %2\nValid: %3 to %4\nSHA-1: %5\n\n%6\n\n"
                                    "Connect anyway?")
            .arg(info.subject, info.issuer, info.validFrom.toString(Qt::ISODate),
                 info.validTo.toString(Qt::ISODate), fingerprint, info.errors.join(QLatin1Char('\n'))),
        QMessageBox::Yes | QMessageBox::No, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    box->setObjectName(QStringLiteral("certificate"));
    const int questionId = info.questionId;
    // The box lives on after this function returns, so the id is copied into the lambda instead of
    // being read later from the referenced info. The callback is moved in.
    QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer), questionId](int result) {
        answer(questionId, result == QMessageBox::Yes);
    });
    box->open();
}
