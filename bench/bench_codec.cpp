// The receive side of the codec against its anchors, measured in the same run:
//   length-prefixed 1 KiB XML frames -> entries   vs  memcpy + UTF-8 decode of the same bytes
//   decimal-header encrypted frames  -> text      vs  AES-128-ECB decryption alone
//   <ZIP> frames                     -> text      vs  zlib inflate alone (a line repeated,
//                                                      and a directory part)
// Each pair reports bytes per second, and the run ends with the ratio of each row to
// its anchor; the *Pairs rows time anchor and work back to back in every iteration and
// give the ratio of the pairs (see RunPairs), the figure docs/BENCHMARKS.md keeps.
#include "net/CAesEcb.h"
#include "net/CCpuKernels.h"
#include "net/CFrameCodec.h"

#include "RatioReporter.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Anchor and work timed back to back in every iteration: on a machine shared with other
// work the speed moves from one moment to the next, and not equally for both sides, so
// figures measured in different moments do not compare. They take turns at going first,
// since whichever runs second finds the caches as the first left them; the figure is the
// geometric mean of the median ratio in each order (both are reported too).
template <typename Anchor, typename Work> void RunPairs(benchmark::State& state, Anchor&& anchor, Work&& work)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios[2]; // [0]: anchor first
    std::vector<double> anchors;
    std::vector<double> works;
    bool anchorFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (anchorFirst)
            anchor();
        else
            work();
        const auto t1 = Clock::now();
        if (anchorFirst)
            work();
        else
            anchor();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double, std::micro>(t1 - t0).count();
        const double second = std::chrono::duration<double, std::micro>(t2 - t1).count();
        const double a = anchorFirst ? first : second;
        const double w = anchorFirst ? second : first;
        anchors.push_back(a);
        works.push_back(w);
        ratios[anchorFirst ? 0 : 1].push_back(w / a);
        anchorFirst = !anchorFirst;
    }
    const auto median = [](std::vector<double>& v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double anchorFirstRatio = median(ratios[0]);
    const double workFirstRatio = median(ratios[1]);
    state.counters["ratio"] = std::sqrt(anchorFirstRatio * workFirstRatio);
    state.counters["ratio_a_first"] = anchorFirstRatio;
    state.counters["ratio_w_first"] = workFirstRatio;
    state.counters["anchor_us"] = median(anchors);
    state.counters["work_us"] = median(works);
}

// ---- length-prefixed frames ----

struct SPlainFrames
{
    QByteArray stream = Stream(Framing::LengthPrefixed);

    void Work() const
    {
        CFrameDecoder decoder(Framing::LengthPrefixed, PayloadMode::Message);
        int count = 0;
        decoder.Feed(stream, [&count](std::optional<SData>&& entry) { count += entry.has_value(); });
        benchmark::DoNotOptimize(count);
    }
    void Anchor() const
    {
        const qsizetype frame = stream.size() / kFrames;
        for (int i = 0; i < kFrames; ++i) {
            QByteArray copy(stream.constData() + i * frame + 4, frame - 4);
            benchmark::DoNotOptimize(QString::fromUtf8(copy));
        }
    }
};

void BM_LengthPrefixedFrames(benchmark::State& state)
{
    const SPlainFrames frames;
    for (auto _ : state)
        frames.Work();
    state.SetBytesProcessed(state.iterations() * frames.stream.size());
}
BENCHMARK(BM_LengthPrefixedFrames);

void BM_AnchorMemcpyUtf8(benchmark::State& state)
{
    const SPlainFrames frames;
    for (auto _ : state)
        frames.Anchor();
    state.SetBytesProcessed(state.iterations() * frames.stream.size());
}
BENCHMARK(BM_AnchorMemcpyUtf8);

void BM_LengthPrefixedPairs(benchmark::State& state)
{
    const SPlainFrames frames;
    RunPairs(
        state, [&] { frames.Anchor(); }, [&] { frames.Work(); });
}
BENCHMARK(BM_LengthPrefixedPairs)->MinTime(2.0);

// ---- decimal-header encrypted frames ----

struct SSealedFrames
{
    QByteArray stream = Stream(Framing::DecimalHeader);
    COM_ENCRYPTION::CAesEcb aes{QByteArrayView(CFrameCodec::kDefaultFrameKey)};
    QByteArray cipher = aes.Encrypt(Message1K().toUtf8());

    void Work() const
    {
        CFrameDecoder decoder(Framing::DecimalHeader, PayloadMode::Message);
        int count = 0;
        decoder.Feed(stream, [&count](std::optional<SData>&& entry) { count += entry.has_value(); });
        benchmark::DoNotOptimize(count);
    }
    // The cipher bytes one frame carries, decrypted once per frame.
    void Anchor() const
    {
        for (int i = 0; i < kFrames; ++i)
            benchmark::DoNotOptimize(aes.Decrypt(cipher));
    }
};

void BM_DecimalEncryptedFrames(benchmark::State& state)
{
    const SSealedFrames frames;
    for (auto _ : state)
        frames.Work();
    state.SetBytesProcessed(state.iterations() * frames.stream.size());
}
BENCHMARK(BM_DecimalEncryptedFrames);

void BM_AnchorAesAlone(benchmark::State& state)
{
    const SSealedFrames frames;
    for (auto _ : state)
        frames.Anchor();
    state.SetBytesProcessed(state.iterations() * frames.stream.size());
}
BENCHMARK(BM_AnchorAesAlone);

void BM_DecimalEncryptedPairs(benchmark::State& state)
{
    const SSealedFrames frames;
    RunPairs(
        state, [&] { frames.Anchor(); }, [&] { frames.Work(); });
}
BENCHMARK(BM_DecimalEncryptedPairs)->MinTime(2.0);

// ---- <ZIP> frames ----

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

// One line 3,700 times: deflate turns it into 1 KiB, and inflating it is little more
// than copying, so everything after the inflate weighs most here. The worst case.
QByteArray RepeatedLine()
{
    QByteArray text;
    while (text.size() < 256 * 1024)
        text += "<USER KEY=\"10234\" NAME=\"Park Mina\" POSITION=\"Manager\" STATUS=\"1\"/>\r\n";
    return text;
}

// 256 KiB of a directory part as the server sends one: every row its own person, Korean
// and Latin names, keys and numbers that differ; it deflates about 9:1, as such
// messages do.
QByteArray DirectoryPart()
{
    static const char* const kFamily[] = {"김", "이", "박", "최", "정", "Berg", "Lund", "Moreau"};
    static const char* const kGiven[] = {"민준", "서연", "지호", "Anna", "Jonas", "Claire", "Tomas"};
    static const char* const kPositions[] = {"Engineer", "Manager", "Analyst", "Designer",
                                             "대리",     "과장",    "차장",    "Director"};
    QByteArray text = "<XML><VER>20150915</VER><USER><USERLIST CUR=\"3\" TOTAL=\"9\">";
    for (int u = 15000; text.size() < 256 * 1024; ++u) {
        const QByteArray n = QByteArray::number(u);
        const QByteArray department = QByteArray::number(u / 25);
        const QByteArray name = QByteArray(kFamily[u % 8]) + kGiven[u % 7] + n;
        text += "<ITEM NAME=\"" + name + "\" LONGNAME=\"" + name + " (Department " + department +
                ")\" NICKNAME=\"" + (u % 10 == 0 ? "회의 중 / in a meeting" : "") + "\" KEY=\"" +
                QByteArray::number(10000000 + u) + "\" PKEY=\"D" + department + "\" EMAIL=\"user" + n +
                "@example.com\" POSITION=\"" + kPositions[u % 8] + "\" MOBILEPHONE=\"010-" +
                QByteArray::number(1000 + u % 9000) + "-" + QByteArray::number(1000 + u % 8999) +
                "\" STATUS=\"" + QByteArray::number(u % 3) + "\"/>";
    }
    return text;
}

struct SZipFrame
{
    explicit SZipFrame(QByteArray text) : content(std::move(text)) {}
    QByteArray content;
    QByteArray raw;
    QByteArray payload = "<ZIP>" + ZipOf(content, &raw);
    mutable QByteArray out = QByteArray(content.size(), Qt::Uninitialized);

    void Work() const { benchmark::DoNotOptimize(CFrameCodec::Classify(payload, PayloadMode::Message)); }
    // Into a buffer allocated once.
    void Anchor() const
    {
        z_stream zs{};
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        zs.avail_in = uInt(raw.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
};

void BM_ZipFrame(benchmark::State& state)
{
    const SZipFrame frame(RepeatedLine());
    for (auto _ : state)
        frame.Work();
    state.SetBytesProcessed(state.iterations() * frame.content.size());
}
BENCHMARK(BM_ZipFrame);

void BM_AnchorInflateAlone(benchmark::State& state)
{
    const SZipFrame frame(RepeatedLine());
    for (auto _ : state)
        frame.Anchor();
    state.SetBytesProcessed(state.iterations() * frame.content.size());
}
BENCHMARK(BM_AnchorInflateAlone);

void BM_ZipFramePairs(benchmark::State& state)
{
    const SZipFrame frame(RepeatedLine());
    state.SetLabel("archive of " + std::to_string(frame.payload.size() - 5) + " bytes");
    RunPairs(
        state, [&] { frame.Anchor(); }, [&] { frame.Work(); });
}
BENCHMARK(BM_ZipFramePairs)->MinTime(2.0);

void BM_ZipDirectoryPart(benchmark::State& state)
{
    const SZipFrame frame(DirectoryPart());
    for (auto _ : state)
        frame.Work();
    state.SetBytesProcessed(state.iterations() * frame.content.size());
}
BENCHMARK(BM_ZipDirectoryPart);

void BM_AnchorInflateDirectoryPart(benchmark::State& state)
{
    const SZipFrame frame(DirectoryPart());
    for (auto _ : state)
        frame.Anchor();
    state.SetBytesProcessed(state.iterations() * frame.content.size());
}
BENCHMARK(BM_AnchorInflateDirectoryPart);

void BM_ZipDirectoryPartPairs(benchmark::State& state)
{
    const SZipFrame frame(DirectoryPart());
    state.SetLabel("archive of " + std::to_string(frame.payload.size() - 5) + " bytes");
    RunPairs(
        state, [&] { frame.Anchor(); }, [&] { frame.Work(); });
}
BENCHMARK(BM_ZipDirectoryPartPairs)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    const CCpuKernels::STable& kernels = CCpuKernels::Active();
    std::printf("Kernels: UTF-8 %s, hex %s, CRC-32 %s, ZIP member text %s (cap %s)\n", kernels.utf8Name,
                kernels.hexName, kernels.crc32Name, kernels.utf8Crc32Name,
                CCpuKernels::LevelName(CCpuKernels::Cap()));
    return RunWithRatios(argc, argv,
                         {{"BM_LengthPrefixedFrames", "BM_AnchorMemcpyUtf8", 2.0},
                          {"BM_DecimalEncryptedFrames", "BM_AnchorAesAlone", 3.0},
                          {"BM_ZipFrame", "BM_AnchorInflateAlone", 1.5},
                          {"BM_ZipDirectoryPart", "BM_AnchorInflateDirectoryPart", 1.5}});
}
