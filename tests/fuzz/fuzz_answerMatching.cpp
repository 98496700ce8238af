// libFuzzer target: request and answer pairs through the whole answer road. The input builds a
// request of any kind with its own count, data length and addresses, and an answer: the one the
// drive would give, its exception form, a mutation of either, or free bytes. The answer goes
// through the driver's answer matching and, when it belongs, through the frame's decode.
// Oracles: the drive's own answer always belongs and decodes to the values it carries; an
// answer that belongs and decodes without error carries exactly the requested values.
#include "devicelib/protocol/DFMemobus.h"
#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/DFReadInv42.h"
#include "devicelib/protocol/DFWriteCon42.h"
#include "devicelib/protocol/DFWriteInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QLoggingCategory>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Ends the run with the line of the oracle that failed.
#define check(condition) \
    do { \
        if (!(condition)) { \
            fprintf(stderr, "oracle failed: line %d: %s\n", __LINE__, #condition); \
            abort(); \
        } \
    } while (false)

void appendWord(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int kind = in.ConsumeIntegralInRange(0, 4);
    const quint8 slave = in.ConsumeBool() ? 1 : in.ConsumeIntegral<quint8>();
    const quint8 dataLen = in.ConsumeBool() ? 2 : 4;
    const int count = in.ConsumeIntegralInRange(1, kind == 1 ? 300 : 40);
    QList<VirtualAddrCell> addrs;
    QList<quint32> values;
    for (int i = 0; i < count; ++i) {
        addrs.append(VirtualAddrCell(in.ConsumeIntegralInRange<quint8>(0, 3), in.ConsumeIntegralInRange(0, 5),
                                     in.ConsumeIntegralInRange(0, 0x2FFF)));
        values.append(dataLen == 2 ? in.ConsumeIntegral<quint16>() : in.ConsumeIntegral<quint32>());
    }

    std::unique_ptr<BaseDataFrame> frame;
    quint8 sub = 0;
    switch (kind) {
    case 0:
        // Function codes with bit 7 set read as exceptions, so the echo below uses one without.
        frame.reset(new DFMemobus(slave, in.ConsumeIntegral<quint8>() & 0x7F, in.ConsumeIntegral<quint16>(),
                                  {1, 2, 3}));
        break;
    case 1:
        sub = 1;
        frame.reset(new DFReadCon42(slave, addrs.at(0).axis, addrs.at(0).area, addrs.at(0).index, dataLen,
                                    quint16(count)));
        break;
    case 2:
        sub = 2;
        frame.reset(new DFWriteCon42(slave, addrs.at(0).axis, addrs.at(0).area, addrs.at(0).index, dataLen,
                                     quint16(count), values));
        break;
    case 3:
        sub = 3;
        frame.reset(new DFReadInv42(slave, dataLen, addrs));
        break;
    default:
        sub = 4;
        frame.reset(new DFWriteInv42(slave, dataLen, addrs, values));
        break;
    }
    const CommuIF::S_CommuPkgTx tx = frame->encodeFrame();
    const bool reads = sub == 1 || sub == 3;

    // The drive's answer to it.
    QByteArray own = tx.bytes.left(kind == 0 ? 4 : 8);
    if (reads) {
        for (int i = 0; i < count; ++i)
            appendWord(own, values.at(i), dataLen);
    }
    MemobusAppendCRC16MB(own);
    QByteArray exception = tx.bytes.left(5);
    if (kind != 0) {
        exception[1] = char(quint8(exception.at(1)) | 0x80);
        exception.append(char(in.ConsumeIntegralInRange(1, 0x10)));
        MemobusAppendCRC16MB(exception);
    }

    QByteArray answer;
    const int shape = in.ConsumeIntegralInRange(0, 4);
    switch (shape) {
    case 0:
        answer = own;
        break;
    case 1:
        answer = kind == 0 ? own : exception;
        break;
    case 2:
    case 3: {
        answer = shape == 2 ? own : exception;
        // A few bytes changed, some cut or added, the CRC made good again or not.
        const int edits = in.ConsumeIntegralInRange(1, 4);
        for (int e = 0; e < edits && !answer.isEmpty(); ++e) {
            const int at = in.ConsumeIntegralInRange(0, answer.size() - 1);
            switch (in.ConsumeIntegralInRange(0, 2)) {
            case 0: answer[at] = char(in.ConsumeIntegral<quint8>()); break;
            case 1: answer.remove(at, 1); break;
            default: answer.insert(at, char(in.ConsumeIntegral<quint8>())); break;
            }
        }
        if (in.ConsumeBool() && answer.size() >= 2) {
            answer.chop(2);
            MemobusAppendCRC16MB(answer);
        }
        break;
    }
    default: {
        const std::string raw = in.ConsumeRandomLengthString(600);
        answer = QByteArray(raw.data(), int(raw.size()));
        break;
    }
    }

    const bool belongs = MemobusAnswerBelongs(tx.bytes, tx.answerLength, answer);
    if (shape == 0 || (shape == 1 && kind != 0))
        check(belongs); // the drive's own answer is never dropped
    if (!belongs)
        return 0; // the driver drops it and the request times out

    CommuIF::S_CommuPkgRx rx;
    rx.bytes = answer;
    const S_RegResult rs = frame->decodeFrame(rx);
    check(rs.valid && rs.frameType == kind);
    if (shape == 0) {
        check(rs.errorCode == 0);
        if (reads)
            check(rs.valueList == values);
        if (kind == 0)
            check(rs.rawBytes.size() == own.size());
    }
    if (shape == 1 && kind != 0)
        check(rs.errorCode == quint8(exception.at(5)));
    if (rs.errorCode == 0 && reads)
        check(rs.valueList.size() == count);
    if (kind != 0 && rs.errorCode == 0)
        check(answer.size() == tx.answerLength);
    return 0;
}
