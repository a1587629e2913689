// orb-companygen: writes a made-up company file for the reference server.
//   orb-companygen --users 50000 --out big.xml [--iterations 100] [--seed 7]
// Every password is "orbelin" followed by the login ID (user00001 -> orbelinuser00001).
#include "CCompany.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Generates a company file of any size"));
    parser.addHelpOption();
    const QCommandLineOption users(QStringLiteral("users"), QStringLiteral("Number of people"),
                                   QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output file"),
                                 QStringLiteral("FILE"));
    // The hash count is stored with each hash; a small one keeps big companies quick to
    // make and to log in to, which is all a benchmark needs.
    const QCommandLineOption iterations(QStringLiteral("iterations"),
                                        QStringLiteral("PBKDF2 rounds per password"), QStringLiteral("N"),
                                        QStringLiteral("100"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed"), QStringLiteral("N"),
                                  QStringLiteral("1"));
    parser.addOptions({users, out, iterations, seed});
    parser.process(app);

    const int count = parser.value(users).toInt();
    const int rounds = parser.value(iterations).toInt();
    if (count < 1 || count > 1000000 || rounds < 1 || !parser.isSet(out)) {
        std::fprintf(stderr, "orb-companygen: --users 1..1000000, --iterations >= 1 and --out FILE\n");
        return 2;
    }
    const SRV::CCompany company = SRV::CCompany::Generate(count, rounds, parser.value(seed).toUInt());
    QFile file(parser.value(out));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(company.ToXml()) < 0) {
        std::fprintf(stderr, "orb-companygen: cannot write %s\n", qPrintable(parser.value(out)));
        return 1;
    }
    std::printf("%d people in %zu departments written to %s\n", count, company.departments.size(),
                qPrintable(parser.value(out)));
    return 0;
}
