#pragma once

#include <QLoggingCategory>

// Included by test programs that parse many messages: the diagnostic log of every
// received message is switched off for the whole program, once, before any test runs.
inline const bool g_quietMessageLog = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess=false"));
    return true;
}();
