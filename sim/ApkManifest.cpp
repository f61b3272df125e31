/*
 * Reads an APK's package, version code, minSdkVersion and whether it has a launcher activity, plus
 * a SHA-256 of its signer's certificate. readApkManifest() finds AndroidManifest.xml through the
 * zip's central directory and inflates it. It then walks the binary XML chunks, keeping the path
 * of open elements to tell which attributes matter. Only after a good manifest does it look for
 * the certificate: first in the APK Signing Block right before the central directory, then in a
 * META-INF JAR signature. All reads go through Bytes, so an out-of-range offset becomes a failed
 * result instead of a read past the buffer.
 */
#include "ApkManifest.h"

#include <QCryptographicHash>
#include <QList>

#include <functional>

#include <zlib.h>

#include <cstring>
#include <limits>

namespace headunit_sim {

namespace {

// Little-endian reads that refuse to go past the end: an offset out of range is a broken file.
class Bytes
{
public:
    // Only a reference is held, so the array must outlive the Bytes.
    explicit Bytes(const QByteArray &data) : m_data(data) {}

    qsizetype size() const { return m_data.size(); }
    bool has(qint64 offset, qint64 length) const
    {
        // Written as length <= size - offset so that offset + length is never computed and cannot
        // overflow.
        return offset >= 0 && length >= 0 && offset <= m_data.size()
            && length <= m_data.size() - offset;
    }
    // ok is only ever set to false, so one flag can collect a whole run of reads and be checked
    // once afterwards.
    quint8 u8(qint64 offset, bool *ok) const
    {
        if (!has(offset, 1)) {
            *ok = false;
            return 0;
        }
        return quint8(m_data.at(offset));
    }
    quint16 u16(qint64 offset, bool *ok) const
    {
        if (!has(offset, 2)) {
            *ok = false;
            return 0;
        }
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + offset);
        return quint16(p[0] | (p[1] << 8));
    }
    quint32 u32(qint64 offset, bool *ok) const
    {
        if (!has(offset, 4)) {
            *ok = false;
            return 0;
        }
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + offset);
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }
    QByteArray mid(qint64 offset, qint64 length) const { return m_data.mid(offset, length); }

private:
    const QByteArray &m_data;
};

// --- The zip: the end record, the central directory, one entry ------------------------------

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kEndSize = 22;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
const QByteArray kManifestName("AndroidManifest.xml");

// Fields copied from a central directory record. localOffset points at the entry's local header,
// whose own lengths decide where the data starts.
struct ZipEntry
{
    quint16 method = 0;
    quint32 compressedSize = 0;
    quint32 size = 0;
    quint32 localOffset = 0;
};

// NotZip means the structure did not hold together; Missing means the directory was read but no
// name matched.
enum class ZipLookup { NotZip, Missing, Found };

// Finds the first entry whose name passes match through the central directory, as Android's zip
// reader does: the end record within the last 64 KiB (its comment), and every central record
// inside the file. directoryOffset, when given, gets where the central directory starts.
ZipLookup findEntryMatching(const Bytes &b, const std::function<bool(const QByteArray &)> &match,
                            ZipEntry *entry, qint64 *directoryOffsetOut = nullptr)
{
    if (b.size() < kEndSize)
        return ZipLookup::NotZip;
    bool ok = true;
    qint64 end = -1;
    // The comment can be up to 65535 bytes, so the end record starts at most that far before its
    // lowest possible place. For a 100-byte file the scan runs from offset 78 down to 0, and the
    // signature nearest the end wins.
    const qint64 lowest = qMax<qint64>(0, b.size() - kEndSize - 0xffff);
    for (qint64 at = b.size() - kEndSize; at >= lowest; --at) {
        if (b.u32(at, &ok) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return ZipLookup::NotZip;
    // In the end record, the entry count is at 10, the directory size at 12 and the directory
    // start at 16.
    const quint16 count = b.u16(end + 10, &ok);
    const quint32 directorySize = b.u32(end + 12, &ok);
    const quint32 directoryOffset = b.u32(end + 16, &ok);
    // The directory must end at or before the end record.
    if (!ok || qint64(directoryOffset) + directorySize > end)
        return ZipLookup::NotZip;
    if (directoryOffsetOut)
        *directoryOffsetOut = directoryOffset;
    qint64 at = directoryOffset;
    ZipLookup result = ZipLookup::Missing;
    // The walk covers all records even after a match, so a later broken record still makes the
    // file NotZip. Only the first match is kept.
    for (quint16 i = 0; i < count; ++i) {
        if (b.u32(at, &ok) != kCentralSignature || !ok)
            return ZipLookup::NotZip;
        // The name, extra and comment lengths are at 28, 30 and 32. The name follows the 46-byte
        // fixed part.
        const quint16 nameLength = b.u16(at + 28, &ok);
        const quint16 extraLength = b.u16(at + 30, &ok);
        const quint16 commentLength = b.u16(at + 32, &ok);
        if (!ok || !b.has(at + 46, nameLength))
            return ZipLookup::NotZip;
        if (result == ZipLookup::Missing && match(b.mid(at + 46, nameLength))) {
            // The method is at 10, the compressed size at 20, the size at 24 and the local header
            // offset at 42.
            entry->method = b.u16(at + 10, &ok);
            entry->compressedSize = b.u32(at + 20, &ok);
            entry->size = b.u32(at + 24, &ok);
            entry->localOffset = b.u32(at + 42, &ok);
            result = ZipLookup::Found;
        }
        at += 46 + qint64(nameLength) + extraLength + commentLength;
    }
    return ok ? result : ZipLookup::NotZip;
}

ZipLookup findEntry(const Bytes &b, const QByteArray &name, ZipEntry *entry)
{
    return findEntryMatching(b, [&](const QByteArray &n) { return n == name; }, entry);
}

// The entry's bytes, inflated when deflated; nothing when they do not hold together.
std::optional<QByteArray> entryData(const Bytes &b, const ZipEntry &e)
{
    bool ok = true;
    if (b.u32(e.localOffset, &ok) != kLocalSignature || !ok)
        return std::nullopt;
    // The data start uses the local header's own name and extra lengths, at 26 and 28, not the
    // central record's: it lies 30 + name + extra bytes past the header.
    const qint64 data = qint64(e.localOffset) + 30 + b.u16(e.localOffset + 26, &ok)
        + b.u16(e.localOffset + 28, &ok);
    if (!ok || !b.has(data, e.compressedSize))
        return std::nullopt;
    const QByteArray packed = b.mid(data, e.compressedSize);
    if (e.method == kStored)
        return packed.size() == qsizetype(e.size) ? std::optional(packed) : std::nullopt;
    // Other methods, and deflated entries over 64 MiB, are refused, so the output buffer stays
    // bounded.
    if (e.method != kDeflated || e.size > 64u * 1024 * 1024)
        return std::nullopt;
    QByteArray out(qsizetype(e.size), '\0');
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) // raw deflate, as zip stores it
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    // The output buffer has exactly the declared size, so success needs the stream to end and fill
    // it. A stream that is too short or too long fails.
    const bool whole = status == Z_STREAM_END && z.total_out == e.size;
    inflateEnd(&z);
    return whole ? std::optional(out) : std::nullopt;
}

// --- The binary XML: a string pool and the elements with their attributes ------------------

constexpr quint16 kXmlType = 0x0003;
constexpr quint16 kStringPoolType = 0x0001;
constexpr quint16 kStartElementType = 0x0102;
constexpr quint16 kEndElementType = 0x0103;
constexpr quint32 kUtf8Flag = 1u << 8;
constexpr quint32 kNoIndex = 0xffffffff;
constexpr quint8 kTypeString = 0x03;
constexpr quint8 kTypeIntDec = 0x10;
constexpr quint8 kTypeIntHex = 0x11;

// Resolves every string's offset to a file position once, together with the pool's flags and end,
// so that strings can be read on demand while elements are walked.
class StringPool
{
public:
    bool read(const Bytes &b, qint64 chunk, quint16 headerSize, quint32 chunkSize)
    {
        bool ok = true;
        // In the pool header, the string count is at 8, the flags at 16 and the start of the
        // string data at 20. The offset table follows the chunk header.
        const quint32 count = b.u32(chunk + 8, &ok);
        m_flags = b.u32(chunk + 16, &ok);
        const quint32 stringsStart = b.u32(chunk + 20, &ok);
        if (!ok || !b.has(chunk + headerSize, qint64(count) * 4) || stringsStart > chunkSize)
            return false;
        m_offsets.clear();
        for (quint32 i = 0; i < count; ++i)
            m_offsets.append(qint64(chunk) + stringsStart + b.u32(chunk + headerSize + i * 4, &ok));
        // No string may run past the end of the pool chunk.
        m_end = chunk + chunkSize;
        return ok;
    }

    QString at(const Bytes &b, quint32 index) const
    {
        // An out-of-range index, including 0xffffffff for none, gives an empty string.
        if (index >= quint32(m_offsets.size()))
            return {};
        bool ok = true;
        qint64 at = m_offsets[qsizetype(index)];
        if (m_flags & kUtf8Flag) {
            // Its length in UTF-16 units, then in bytes, each in one byte, or two when the
            // first has its high bit set.
            const auto length8 = [&] {
                const quint8 first = b.u8(at++, &ok);
                return (first & 0x80) ? ((first & 0x7f) << 8) | b.u8(at++, &ok) : int(first);
            };
            // The first length, in UTF-16 units, is skipped, and only the byte count is used.
            // Bytes 0x81 0x02 would give (1 << 8) | 2 = 258.
            length8();
            const qint64 length = length8();
            if (!ok || !b.has(at, length) || at + length > m_end)
                return {};
            return QString::fromUtf8(b.mid(at, length));
        }
        // The UTF-16 length is one unit, or two when its high bit is set: 0x8001 then 0x0002 give
        // (1 << 16) | 2 = 65538 units.
        quint32 length = b.u16(at, &ok);
        at += 2;
        if (length & 0x8000) {
            length = ((length & 0x7fff) << 16) | b.u16(at, &ok);
            at += 2;
        }
        if (!ok || !b.has(at, qint64(length) * 2) || at + qint64(length) * 2 > m_end)
            return {};
        QString s(qsizetype(length), Qt::Uninitialized);
        for (quint32 i = 0; i < length; ++i)
            s[qsizetype(i)] = QChar(b.u16(at + i * 2, &ok));
        return s;
    }

private:
    QList<qint64> m_offsets;
    quint32 m_flags = 0;
    qint64 m_end = 0;
};

// Reads the package and minSdkVersion out of a binary manifest; false when it is no binary XML
// or names no package.
bool readBinaryManifest(const QByteArray &xml, ApkManifest *m)
{
    const Bytes b(xml);
    bool ok = true;
    // The file header holds the XML type, the header size at 2 and the total size at 4. The total
    // may not exceed the bytes present.
    if (b.u16(0, &ok) != kXmlType || !ok)
        return false;
    const quint16 headerSize = b.u16(2, &ok);
    const quint32 total = b.u32(4, &ok);
    if (!ok || headerSize < 8 || total > quint32(xml.size()) || headerSize > total)
        return false;

    StringPool strings;
    bool havePool = false;
    int depth = 0;
    QString path; // the open elements, "/manifest/uses-sdk"
    // Inside an activity (or its alias) whose intent filter names the launcher's category.
    const auto inActivityFilter = [&path] {
        return path == u"/manifest/application/activity/intent-filter/category"
            || path == u"/manifest/application/activity-alias/intent-filter/category";
    };
    // Chunks are walked by their declared sizes. Each must be at least 8 bytes and fit inside
    // total, or the whole manifest is rejected.
    for (qint64 chunk = headerSize; chunk + 8 <= total;) {
        const quint16 type = b.u16(chunk, &ok);
        const quint16 chunkHeader = b.u16(chunk + 2, &ok);
        const quint32 size = b.u32(chunk + 4, &ok);
        if (!ok || size < 8 || chunkHeader > size || chunk + size > total)
            return false;
        if (type == kStringPoolType) {
            if (!strings.read(b, chunk, chunkHeader, size))
                return false;
            havePool = true;
        } else if (type == kStartElementType && havePool) {
            // The element's extension follows the node header. It holds the name index at 4, then
            // the attribute start, size and count at 8, 10 and 12; the attribute start is relative
            // to the extension.
            const qint64 ext = chunk + chunkHeader;
            const QString name = strings.at(b, b.u32(ext + 4, &ok));
            const quint16 attributeStart = b.u16(ext + 8, &ok);
            const quint16 attributeSize = b.u16(ext + 10, &ok);
            const quint16 attributeCount = b.u16(ext + 12, &ok);
            ++depth;
            path += u'/' + name;
            for (quint16 i = 0; ok && i < attributeCount; ++i) {
                const qint64 a = ext + attributeStart + qint64(i) * attributeSize;
                // Each attribute needs 20 bytes inside its chunk: namespace, name, raw value, then
                // the typed value's size, a reserved byte, its type and its data.
                if (!b.has(a, 20) || a + 20 > chunk + size)
                    return false;
                const QString attribute = strings.at(b, b.u32(a + 4, &ok));
                const quint32 raw = b.u32(a + 8, &ok);
                // The u16 at 14 holds the reserved byte and the type; shifting by 8 keeps the
                // type.
                const quint8 dataType = quint8(b.u16(a + 14, &ok) >> 8);
                const quint32 data = b.u32(a + 16, &ok);
                // A raw string value is used first. Otherwise only a string-typed value gives
                // text, so integer values leave text empty.
                const QString text = raw != kNoIndex ? strings.at(b, raw)
                    : dataType == kTypeString       ? strings.at(b, data)
                                                    : QString();
                if (path == u"/manifest" && attribute == u"package") {
                    m->packageName = text;
                } else if (path == u"/manifest" && attribute == u"versionCode") {
                    // An integer-typed code takes the data directly. A string is parsed, and gives
                    // 0 when it is not a number.
                    if (dataType == kTypeIntDec || dataType == kTypeIntHex)
                        m->versionCode = qint64(data);
                    else
                        m->versionCode = text.toLongLong();
                } else if (inActivityFilter() && attribute == u"name"
                           && text == u"android.intent.category.LAUNCHER") {
                    // One matching activity or alias is enough to make the APK launchable.
                    m->launchable = true;
                } else if (path == u"/manifest/uses-sdk" && attribute == u"minSdkVersion") {
                    // The word at 8 in the node header is the element's line number in the source
                    // XML.
                    m->usesSdkLine = int(b.u32(chunk + 8, &ok));
                    if (dataType == kTypeIntDec || dataType == kTypeIntHex) {
                        // A value above INT_MAX leaves minSdk as it was.
                        if (data <= quint32(std::numeric_limits<int>::max()))
                            m->minSdk = int(data);
                    } else {
                        bool number = false;
                        const int n = text.toInt(&number);
                        if (number)
                            m->minSdk = n; // a codename stays unknown
                    }
                }
            }
        } else if (type == kEndElementType && depth > 0) {
            --depth;
            // Closing an element drops its last path segment: "/manifest/uses-sdk" becomes
            // "/manifest".
            path.truncate(path.lastIndexOf(u'/'));
        }
        chunk += size;
    }
    // ok also covers the attribute reads, so a cut-short attribute fails the whole manifest.
    return ok && !m->packageName.isEmpty();
}

// --- The signature: scheme v2/v3 in the signing block, or v1 in META-INF -------------------

constexpr quint32 kSchemeV2 = 0x7109871a;
constexpr quint32 kSchemeV3 = 0xf05368c0;
const QByteArray kSigningBlockMagic("APK Sig Block 42");

// A length-prefixed (32-bit little-endian) piece of the signing block, stepping through a
// sequence of them.
bool lengthPrefixed(const Bytes &b, qint64 *at, qint64 end, qint64 *start, qint64 *length)
{
    // A prefix of 10 at offset 100 gives contents 104 to 114 and moves *at to 114. The piece must
    // end within end.
    bool ok = true;
    const quint32 n = b.u32(*at, &ok);
    if (!ok || *at + 4 + qint64(n) > end)
        return false;
    *start = *at + 4;
    *length = n;
    *at += 4 + qint64(n);
    return true;
}

// The first certificate of the first signer in a scheme v2 or v3 block: signers, signer,
// signed data, then the digests and the certificates within it.
QByteArray schemeCertificate(const Bytes &b, qint64 value, qint64 valueEnd)
{
    qint64 at = value, start = 0, length = 0;
    if (!lengthPrefixed(b, &at, valueEnd, &start, &length)) // the signers
        return {};
    at = start;
    const qint64 signersEnd = start + length;
    if (!lengthPrefixed(b, &at, signersEnd, &start, &length)) // the first signer
        return {};
    at = start;
    const qint64 signerEnd = start + length;
    if (!lengthPrefixed(b, &at, signerEnd, &start, &length)) // its signed data
        return {};
    at = start;
    const qint64 signedEnd = start + length;
    // The digests are stepped over; the certificates sequence follows them in the signed data.
    if (!lengthPrefixed(b, &at, signedEnd, &start, &length)) // the digests
        return {};
    if (!lengthPrefixed(b, &at, signedEnd, &start, &length)) // the certificates
        return {};
    at = start;
    // The first item in the certificates sequence is a DER certificate; an empty one counts as
    // none.
    if (!lengthPrefixed(b, &at, start + length, &start, &length) || length == 0)
        return {};
    return b.mid(start, length);
}

// The APK Signing Block just before the central directory: its pairs of id and value.
QByteArray signingBlockCertificate(const Bytes &b, qint64 directoryOffset)
{
    bool ok = true;
    // The block ends with a 64-bit size and the 16-byte magic, just before the directory.
    if (directoryOffset < 32 || b.mid(directoryOffset - 16, 16) != kSigningBlockMagic)
        return {};
    const quint64 size = quint64(b.u32(directoryOffset - 24, &ok))
        | (quint64(b.u32(directoryOffset - 20, &ok)) << 32);
    if (!ok || size < 24 || size > quint64(directoryOffset - 8))
        return {};
    // The size counts everything after the leading 8-byte size field. With a directory offset of
    // 4096 and a size of 1000, the block starts at 3088 and the pairs run from 3096 to 4072.
    const qint64 blockStart = directoryOffset - qint64(size) - 8;
    qint64 at = blockStart + 8;
    const qint64 pairsEnd = directoryOffset - 24;
    QByteArray v3;
    while (at + 12 <= pairsEnd) {
        // Each pair has a 64-bit length covering the 4-byte id and the value, then the id, then
        // the value.
        const quint64 length = quint64(b.u32(at, &ok)) | (quint64(b.u32(at + 4, &ok)) << 32);
        if (!ok || length < 4 || qint64(length) > pairsEnd - at - 8)
            return {};
        const quint32 id = b.u32(at + 8, &ok);
        const qint64 value = at + 12, valueEnd = at + 8 + qint64(length);
        // A v2 signer returns at once. Only the first v3 signer is kept, and it is used only when
        // no v2 signer follows.
        if (id == kSchemeV2)
            return schemeCertificate(b, value, valueEnd);
        if (id == kSchemeV3 && v3.isEmpty())
            v3 = schemeCertificate(b, value, valueEnd);
        at = valueEnd;
    }
    return v3;
}

// One DER element: its tag, where its contents start and how long they are.
bool derElement(const QByteArray &der, qint64 at, quint8 *tag, qint64 *contents, qint64 *length)
{
    if (at + 2 > der.size())
        return false;
    *tag = quint8(der.at(at));
    quint8 first = quint8(der.at(at + 1));
    qint64 pos = at + 2;
    // In the short form, a byte below 0x80 is the length itself. Otherwise its low bits count the
    // length bytes, 1 to 4: 0x82 0x01 0x00 gives 256, with the contents at at + 4.
    if (first < 0x80) {
        *length = first;
    } else {
        const int count = first & 0x7f;
        if (count == 0 || count > 4 || pos + count > der.size())
            return false;
        qint64 n = 0;
        for (int i = 0; i < count; ++i)
            n = (n << 8) | quint8(der.at(pos + i));
        pos += count;
        *length = n;
    }
    *contents = pos;
    return pos + *length <= der.size();
}

// The first certificate of a JAR signature's PKCS#7 block (META-INF/*.RSA, .DSA, .EC):
// ContentInfo { type, [0] SignedData { version, digest algorithms, content, [0] certificates } }.
QByteArray pkcs7Certificate(const QByteArray &der)
{
    quint8 tag = 0;
    qint64 contents = 0, length = 0;
    if (!derElement(der, 0, &tag, &contents, &length) || tag != 0x30) // ContentInfo
        return {};
    qint64 at = contents;
    if (!derElement(der, at, &tag, &contents, &length) || tag != 0x06) // its type
        return {};
    // The content type is skipped by its length to reach the explicit [0] that wraps SignedData.
    at = contents + length;
    if (!derElement(der, at, &tag, &contents, &length) || tag != 0xa0) // [0]
        return {};
    if (!derElement(der, contents, &tag, &contents, &length) || tag != 0x30) // SignedData
        return {};
    at = contents;
    for (int skip = 0; skip < 3; ++skip) { // version, digest algorithms, content
        if (!derElement(der, at, &tag, &contents, &length))
            return {};
        at = contents + length;
    }
    if (!derElement(der, at, &tag, &contents, &length) || tag != 0xa0) // [0] certificates
        return {};
    const qint64 certificate = contents;
    if (!derElement(der, certificate, &tag, &contents, &length) || tag != 0x30)
        return {};
    // The whole certificate element, tag and length included, is returned, so the hash covers the
    // full DER certificate.
    return der.mid(certificate, contents + length - certificate);
}

bool isJarSignatureBlock(const QByteArray &name)
{
    return name.startsWith("META-INF/")
        && (name.endsWith(".RSA") || name.endsWith(".DSA") || name.endsWith(".EC"));
}

// The signer's certificate: from the signing block (scheme v2, else v3) when there is one, as
// Android 7 and later read it first; else from the JAR signature. Empty for an unsigned APK.
QByteArray signerCertificate(const Bytes &b)
{
    ZipEntry entry;
    qint64 directoryOffset = -1;
    // One directory walk finds the JAR signature entry and also reports where the directory
    // starts, which locates the signing block.
    const ZipLookup jar = findEntryMatching(b, isJarSignatureBlock, &entry, &directoryOffset);
    if (directoryOffset >= 0) {
        // A certificate from the signing block takes priority over the JAR one.
        if (const QByteArray c = signingBlockCertificate(b, directoryOffset); !c.isEmpty())
            return c;
    }
    if (jar != ZipLookup::Found)
        return {};
    const std::optional<QByteArray> block = entryData(b, entry);
    return block ? pkcs7Certificate(*block) : QByteArray();
}

} // namespace

ApkManifest readApkManifest(const QByteArray &apk)
{
    ApkManifest m;
    const Bytes b(apk);
    ZipEntry entry;
    switch (findEntry(b, kManifestName, &entry)) {
    case ZipLookup::NotZip:
        m.reading = ApkManifest::Reading::NotZip;
        return m;
    case ZipLookup::Missing:
        m.reading = ApkManifest::Reading::NoManifest;
        return m;
    case ZipLookup::Found:
        break;
    }
    const std::optional<QByteArray> xml = entryData(b, entry);
    if (!xml || !readBinaryManifest(*xml, &m)) {
        // Resetting discards any fields filled before the failure, so a corrupt manifest reports
        // nothing but its state.
        m = ApkManifest{};
        m.reading = ApkManifest::Reading::CorruptManifest;
        return m;
    }
    m.reading = ApkManifest::Reading::Read;
    // The signer is the lowercase hex SHA-256 of the certificate's DER bytes. It is left unset for
    // an unsigned APK or an unreadable signature.
    if (const QByteArray certificate = signerCertificate(b); !certificate.isEmpty())
        m.signer = QString::fromLatin1(
            QCryptographicHash::hash(certificate, QCryptographicHash::Sha256).toHex());
    return m;
}

} // namespace headunit_sim
