/*
 * Encodes the GVCP discovery and force-IP commands and decodes their acknowledges through the
 * big-endian helpers of netbytes. Every command is built on header(), and each parser checks the
 * datagram's length before reading any field, so a short datagram yields nothing instead of a read
 * past its end.
 */
#include "gige_gvcp.h"

#include "gige_netbytes.h"

#include <QStringList>

namespace gvcp {
namespace {

using netbytes::get16;
using netbytes::get32;
using netbytes::put16;
using netbytes::put32;

// Returns a zero-filled buffer of total bytes holding the common 8-byte header. The length written
// into the header is the payload size and is separate from total: force-IP writes 56 into a
// 64-byte buffer.
QByteArray header(quint16 command, quint16 length, quint16 requestId, int total)
{
    QByteArray b(total, '\0');
    b[0] = char(kKey);
    b[1] = char(kFlagAckRequired | kFlagBroadcastAck);
    put16(b, 2, command);
    put16(b, 4, length);
    put16(b, 6, requestId);
    return b;
}

}   // namespace

QByteArray encodeDiscovery(quint16 requestId)
{
    return header(kDiscoveryCmd, 0, requestId, kHeaderSize);
}

QByteArray encodeForceIp(quint16 requestId, const Mac& mac, quint32 ip, quint32 mask,
                         quint32 gateway)
{
    // The payload follows the header: the MAC fills bytes 8..13, then the address, mask and
    // gateway go as big-endian words at 14, 18 and 22; bytes after 27 stay zero.
    QByteArray b = header(kForceIpCmd, kForceIpPayload, requestId, kForceIpCmdSize);
    for (int i = 0; i < 6; ++i)
        b[8 + i] = char(mac[size_t(i)]);
    put32(b, 14, ip);
    put32(b, 18, mask);
    put32(b, 22, gateway);
    b[26] = 0;
    b[27] = 1;
    return b;
}

std::optional<AckHeader> parseAckHeader(const QByteArray& d)
{
    if (d.size() < kHeaderSize)
        return std::nullopt;
    // The four fields are read in wire order: status, command, length, request id.
    return AckHeader{get16(d, 0), get16(d, 2), get16(d, 4), get16(d, 6)};
}

std::optional<DiscoveryAck> parseDiscoveryAck(const QByteArray& d)
{
    if (d.size() < kDiscoveryAckSize)
        return std::nullopt;
    const auto h = parseAckHeader(d);
    if (!h || h->command != kDiscoveryAck)
        return std::nullopt;
    DiscoveryAck a;
    for (int i = 0; i < 6; ++i)
        a.mac[size_t(i)] = quint8(d[18 + i]);
    a.ip = get32(d, 44);
    a.mask = get32(d, 60);
    a.manufacturerInfo = d.mid(176, 48);
    return a;
}

// Only parseAckHeader's 8-byte minimum applies here, so any datagram that long with the force-IP
// acknowledge command and the matching request id yields its status.
std::optional<quint16> forceIpAckStatus(const QByteArray& d, quint16 requestId)
{
    const auto h = parseAckHeader(d);
    if (!h || h->command != kForceIpAck || h->requestId != requestId)
        return std::nullopt;
    return h->status;
}

bool isZeroMac(const Mac& mac)
{
    for (quint8 b : mac)
        if (b != 0)
            return false;
    return true;
}

// Prints the host-order address with its most significant byte first, e.g. 0xC0A80164 gives
// 192.168.1.100.
QString ipText(quint32 ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 0xFF)
        .arg((ip >> 8) & 0xFF)
        .arg(ip & 0xFF);
}

// Each byte becomes two lower-case hex digits, and the bytes are joined by colons.
QString macText(const Mac& mac)
{
    QStringList parts;
    for (quint8 b : mac)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(':'));
}

}   // namespace gvcp
