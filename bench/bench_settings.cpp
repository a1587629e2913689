// Reading the settings file: hex + AES + XML into the record, against AES alone on
// the same bytes. Run by hand: build/bin/bench_settings
#include "net/CAesEcb.h"
#include "settings/CMainSetting.h"

#include <benchmark/benchmark.h>

namespace {

// Builds the sample from a default record with a nickname and every auto-text slot set to the same
// ordinary-length sentence, so the sealed document has a realistic size; the result is the hex
// text that BM_AesAlone decodes with FromHex.
QByteArray SealedSample()
{
    CMainSetting s;
    s.m_strNickName = QStringLiteral("benchmark");
    for (QString& text : s.m_autoText.s)
        text = QStringLiteral("A canned answer of ordinary length, sent many times a day.");
    return s.SealedDocument();
}

void BM_AesAlone(benchmark::State& state)
{
    const QByteArray hex = SealedSample();
    QByteArray cipher;
    // Hex decoding happens once, outside the loop, so only Decrypt is timed.
    COM_ENCRYPTION::CAesEcb::FromHex(hex, cipher);
    const COM_ENCRYPTION::CAesEcb aes(QByteArrayView(CMainSetting::kDefaultFileKey));
    for (auto _ : state)
        benchmark::DoNotOptimize(aes.Decrypt(cipher));
    state.SetBytesProcessed(state.iterations() * cipher.size());
}
BENCHMARK(BM_AesAlone);

void BM_ReadSealedSettings(benchmark::State& state)
{
    const QByteArray hex = SealedSample();
    const COM_ENCRYPTION::CAesEcb aes(QByteArrayView(CMainSetting::kDefaultFileKey));
    for (auto _ : state) {
        QByteArray text;
        aes.DecryptHex(hex, text);
        // A fresh record each iteration, so every ApplyDocument starts from defaults.
        CMainSetting s;
        benchmark::DoNotOptimize(s.ApplyDocument(text));
    }
    // Two hex characters per byte, so throughput is counted over the cipher bytes, as BM_AesAlone
    // counts them.
    state.SetBytesProcessed(state.iterations() * hex.size() / 2);
}
BENCHMARK(BM_ReadSealedSettings);

} // namespace

BENCHMARK_MAIN();
