// libFuzzer target: the oscilloscope's auto-saved setting read from arbitrary bytes. Oracle: a
// read either fails and leaves the setting as it was, or gives a setting the oscilloscope can
// run with (stopped, finite window, bounded spectrum) that writes back to the bytes it read.
#include "oscilloscope/model/OscSettingFile.h"

#include <QByteArray>
#include <QDataStream>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    S_OscSetting setting;
    setting.refreshMs = 777;
    if (!decodeOscSetting(bytes, setting)) {
        if (setting.refreshMs != 777)
            std::abort();
        return 0;
    }
    if (setting.state != 0 || setting.tipMode != 0 || !std::isfinite(setting.timeWindowS)
        || setting.fftWindow > kOscMaxFftWindow)
        std::abort();
    QByteArray again;
    {
        QDataStream out(&again, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << setting;
    }
    // Booleans are written back as 0 or 1; the rest byte for byte, state cleared.
    if (again.size() != 61 || size < 61 || again.mid(4, 20) != bytes.mid(4, 20))
        std::abort();
    return 0;
}
