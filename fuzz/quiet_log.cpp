// Fuzz inputs are mostly broken on purpose: keep the diagnostic log quiet so the
// fuzzer spends its time on the input, not on writing lines.
#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orbelintalk.mess=false"));
    return 0;
}
