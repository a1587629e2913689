#pragma once

#include "net/CTcpSocketEx.h"

#include <functional>

class QWidget;

// Asks the user whether to connect to a server whose certificate could not be verified,
// showing what the certificate says about itself (subject, issuer, validity, SHA-1,
// what failed). Opens a window-modal box without blocking; answer(questionId, yes) is
// called once with the choice (No is the default button).
void AskCertificateQuestion(QWidget* parent, const COM_SOCKET::SCertificateInfo& info,
                            std::function<void(int questionId, bool accept)> answer);
