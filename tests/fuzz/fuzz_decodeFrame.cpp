// libFuzzer target: one frame kind (ZK_FRAME_KIND) decodes arbitrary answers.
// The first input byte picks the driver status and request shape; the rest is the answer.
#include "devicelib/protocol/DFMemobus.h"
#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/DFReadInv42.h"
#include "devicelib/protocol/DFWriteCon42.h"
#include "devicelib/protocol/DFWriteInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 ctl = data[0];
    CommuIF::S_CommuPkgRx rx;
    rx.status = (ctl & 0x80) ? 1 : 0;
    rx.bytes = QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if ((ctl & 0x40) && rx.bytes.size() >= 2) { // give the answer a valid CRC half of the time
        rx.bytes.chop(2);
        MemobusAppendCRC16MB(rx.bytes);
    }
    const quint8 dataLen = (ctl & 1) ? 4 : 2;
    const int count = 1 + (ctl & 0x3E);
    QList<VirtualAddrCell> addrs;
    QList<quint32> values;
    for (int i = 0; i < count; ++i) {
        addrs.append(VirtualAddrCell(quint8(i & 3), i % 6, i));
        values.append(quint32(i));
    }
    std::unique_ptr<BaseDataFrame> f;
    switch (ZK_FRAME_KIND) {
    case 0: f.reset(new DFMemobus(1, 0x50, quint16(ctl), {1, 2, 3})); break;
    case 1: f.reset(new DFReadCon42(1, 0, 3, 0, dataLen, quint16(count))); break;
    case 2: f.reset(new DFWriteCon42(1, 0, 0, 0, dataLen, quint16(count), values)); break;
    case 3: f.reset(new DFReadInv42(1, dataLen, addrs)); break;
    default: f.reset(new DFWriteInv42(1, dataLen, addrs, values)); break;
    }
    f->encodeFrame();
    const S_RegResult rs = f->decodeFrame(rx);
    if (!rs.valid)
        abort();
    if (rs.errorCode == 0 && (ZK_FRAME_KIND == 1 || ZK_FRAME_KIND == 3) && rs.valueList.size() != count)
        abort(); // an accepted read always carries exactly the requested values
    return 0;
}
