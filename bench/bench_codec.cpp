// The receive side of the codec against its anchors, measured in the same run:
//   length-prefixed 1 KiB XML frames -> entries   vs  memcpy + UTF-8 decode of the same bytes
//   decimal-header encrypted frames  -> text      vs  AES-128-ECB decryption alone
//   <ZIP> frames                     -> text      vs  zlib inflate alone
// Each pair reports bytes per second, and the run ends with the ratio of each row to
// its anchor; docs/BENCHMARKS.md keeps the figures.
#include "net/CAesEcb.h"
#include "net/CFrameCodec.h"

#include "RatioReporter.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

using namespace COM_SOCKET;

namespace {

constexpr int kFrames = 256;

QString Message1K()
{
    QString text =
        QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<CHAT>\r\n<MSG ROOMKEY=\"R1\" USERKEY=\"U1\">");
    while (text.size() < 1000)
        text += QStringLiteral("Hello team, the report is ready for review. 안녕하세요 ");
    text += QStringLiteral("</MSG></CHAT></XML>");
    return text;
}

QByteArray Stream(Framing framing)
{
    QByteArray stream;
    const QString message = Message1K();
    for (int i = 0; i < kFrames; ++i)
        stream += *CFrameCodec::EncodeText(message, framing);
    return stream;
}

void BM_LengthPrefixedFrames(benchmark::State& state)
{
    const QByteArray stream = Stream(Framing::LengthPrefixed);
    for (auto _ : state) {
        CFrameDecoder decoder(Framing::LengthPrefixed, PayloadMode::Message);
        int count = 0;
        decoder.Feed(stream, [&count](std::optional<SData>&& entry) { count += entry.has_value(); });
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_LengthPrefixedFrames);

void BM_AnchorMemcpyUtf8(benchmark::State& state)
{
    const QByteArray stream = Stream(Framing::LengthPrefixed);
    const qsizetype frame = stream.size() / kFrames;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            QByteArray copy(stream.constData() + i * frame + 4, frame - 4);
            benchmark::DoNotOptimize(QString::fromUtf8(copy));
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_AnchorMemcpyUtf8);

void BM_DecimalEncryptedFrames(benchmark::State& state)
{
    const QByteArray stream = Stream(Framing::DecimalHeader);
    for (auto _ : state) {
        CFrameDecoder decoder(Framing::DecimalHeader, PayloadMode::Message);
        int count = 0;
        decoder.Feed(stream, [&count](std::optional<SData>&& entry) { count += entry.has_value(); });
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_DecimalEncryptedFrames);

void BM_AnchorAesAlone(benchmark::State& state)
{
    const QByteArray utf8 = Message1K().toUtf8();
    const COM_ENCRYPTION::CAesEcb aes(QByteArrayView(CFrameCodec::kDefaultFrameKey));
    const QByteArray cipher = aes.Encrypt(utf8);
    const qsizetype streamBytes = Stream(Framing::DecimalHeader).size();
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i)
            benchmark::DoNotOptimize(aes.Decrypt(cipher));
    }
    state.SetBytesProcessed(state.iterations() * streamBytes);
}
BENCHMARK(BM_AnchorAesAlone);

// A one-member archive (deflated "s.txt") in the PKWARE layout, enough for the reader.
QByteArray ZipOf(const QByteArray& content, QByteArray* rawDeflate)
{
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray deflated(int(deflateBound(&zs, uLong(content.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    zs.avail_in = uInt(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(deflated.data());
    zs.avail_out = uInt(deflated.size());
    deflate(&zs, Z_FINISH);
    deflated.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    *rawDeflate = deflated;

    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    const auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray& b, quint32 v) {
        le16(b, quint16(v & 0xFFFF));
        le16(b, quint16(v >> 16));
    };
    QByteArray zip;
    le32(zip, 0x04034b50);
    le16(zip, 20), le16(zip, 0), le16(zip, 8), le16(zip, 0), le16(zip, 0);
    le32(zip, crc), le32(zip, quint32(deflated.size())), le32(zip, quint32(content.size()));
    le16(zip, 5), le16(zip, 0);
    zip += "s.txt" + deflated;
    const quint32 central = quint32(zip.size());
    le32(zip, 0x02014b50);
    le16(zip, 20), le16(zip, 20), le16(zip, 0), le16(zip, 8), le16(zip, 0), le16(zip, 0);
    le32(zip, crc), le32(zip, quint32(deflated.size())), le32(zip, quint32(content.size()));
    le16(zip, 5), le16(zip, 0), le16(zip, 0), le16(zip, 0), le16(zip, 0);
    le32(zip, 0), le32(zip, 0);
    zip += "s.txt";
    const quint32 centralSize = quint32(zip.size()) - central;
    le32(zip, 0x06054b50);
    le16(zip, 0), le16(zip, 0), le16(zip, 1), le16(zip, 1);
    le32(zip, centralSize), le32(zip, central);
    le16(zip, 0);
    return zip;
}

QByteArray BigMessage()
{
    QByteArray text;
    while (text.size() < 256 * 1024)
        text += "<USER KEY=\"10234\" NAME=\"Park Mina\" POSITION=\"Manager\" STATUS=\"1\"/>\r\n";
    return text;
}

void BM_ZipFrame(benchmark::State& state)
{
    QByteArray raw;
    const QByteArray content = BigMessage();
    const QByteArray payload = "<ZIP>" + ZipOf(content, &raw);
    for (auto _ : state)
        benchmark::DoNotOptimize(CFrameCodec::Classify(payload, PayloadMode::Message));
    state.SetBytesProcessed(state.iterations() * content.size());
}
BENCHMARK(BM_ZipFrame);

void BM_AnchorInflateAlone(benchmark::State& state)
{
    QByteArray raw;
    const QByteArray content = BigMessage();
    ZipOf(content, &raw);
    QByteArray out(content.size(), Qt::Uninitialized);
    for (auto _ : state) {
        z_stream zs{};
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = reinterpret_cast<Bytef*>(raw.data());
        zs.avail_in = uInt(raw.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}
BENCHMARK(BM_AnchorInflateAlone);

} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv,
                         {{"BM_LengthPrefixedFrames", "BM_AnchorMemcpyUtf8", 2.0},
                          {"BM_DecimalEncryptedFrames", "BM_AnchorAesAlone", 3.0},
                          {"BM_ZipFrame", "BM_AnchorInflateAlone", 1.5}});
}
