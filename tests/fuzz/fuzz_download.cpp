// libFuzzer target for the download readers: one reader per build (ZK_DOWNLOAD_KIND).
// 0 core firmware, 1 .prm, 2 EtherCAT image, 3 motor image, 4 motor .ini, 5 step XML,
// 6 boot-loader answers.
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/FirmwareImages.h"
#include "devicelib/download/MotorParamFile.h"
#include "devicelib/download/StepConfig.h"
#include "devicelib/download/UpgradeNode.h"

#include <QLoggingCategory>

#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void motorRoundTrip(const QByteArray &image)
{
    S_MotorParamFile f;
    if (!parseMotorParamImage(f, image).isEmpty())
        return;
    check(image.size() == 160);
    QByteArray text;
    if (!buildMotorParamIni(f, text).isEmpty()) {
        check(f.phaseResistance == 0);
        return;
    }
    // An unchanged record packs back byte for byte, except an angle byte of 180 or more (read as 0).
    if (quint8(image.at(139)) < 180)
        check(f.image == image);
    S_MotorParamFile g;
    check(parseMotorParamIni(g, text).isEmpty());
    check(g.image == f.image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), int(size));
    switch (ZK_DOWNLOAD_KIND) {
    case 0: {
        // A short input becomes the header of a minimal image, so its bytes are the name.
        const QByteArray file = in.size() < 256 ? QByteArray(1280, '\0') + in.leftJustified(256, '\0') : in;
        S_CoreFileInfo info;
        const QString e = parseCoreFirmware(info, file);
        check(e.isEmpty() == info.usable);
        if (info.usable) {
            check((info.core == 1 || info.core == 2) && info.axisCount >= 1 && info.axisCount <= 4);
            // What a flow accepts stays inside the range it erases.
            const quint64 size = quint64(info.fileData.size());
            if (checkCoreForFlow(info, 1, 2).isEmpty())
                check(info.core == 1 && info.axisCount == 2 && info.core1Length >= size
                      && quint64(info.core1Addr) + info.core1Length <= 0x100000000ULL);
            if (checkCoreForFlow(info, 2, 2).isEmpty())
                check(info.core == 2 && size <= info.core2Length);
        }
        break;
    }
    case 1: {
        // Short inputs are spread over a whole image so that the header and blocks get reached.
        QByteArray file = in;
        if (file.size() < 0x8000 && !file.isEmpty() && (quint8(file.at(0)) & 1))
            file = file.leftJustified(0x8000, '\0');
        S_PrmFileInfo info;
        const QString e = parsePrmImage(info, file);
        check(e.isEmpty() == info.usable);
        if (info.usable)
            check(info.axisCount >= 1 && info.axisCount <= 4
                  && quint64(info.data.size()) == quint64(info.axisCount) * info.blockLength
                  && info.storedChecksum == uint32_t(info.computedChecksum));
        break;
    }
    case 2: {
        S_XmlFileInfo info;
        parseXmlImage(info, in);
        check(info.image.size() == qMin(in.size(), 2048) && info.preUpdateList.size() == 4);
        check(info.usable == !in.isEmpty());
        break;
    }
    case 3: {
        QByteArray image = in.size() >= 160 ? in.left(160) : in;
        // Half the inputs get a fitting checksum, so that packing is reached.
        if (image.size() == 160 && (quint8(image.at(0)) & 1)) {
            quint8 sum = 0;
            for (int i = 0; i < 159; ++i)
                sum = quint8(sum + quint8(image.at(i)));
            image[159] = char(quint8(0u - sum));
        }
        motorRoundTrip(image);
        break;
    }
    case 4: {
        S_MotorParamFile f;
        if (parseMotorParamIni(f, in).isEmpty())
            motorRoundTrip(f.image);
        break;
    }
    case 5: {
        ZK_DLD::S_StepConfig step;
        if (step.fromXmlText(in).isEmpty()) {
            const QByteArray text = step.toXmlText();
            ZK_DLD::S_StepConfig again;
            again.fromXmlText(text);
        }
        break;
    }
    default: {
        QList<uint8_t> answer;
        for (char c : in)
            answer.append(uint8_t(c));
        check(DeviceWorkFlow::checkAnswer(answer).isEmpty() == UpgradeNode::isAnswerOk(answer));
        uint16_t v1 = 0, v2 = 0;
        bootAnswerVersions(answer, v1, v2);
        bootAnswerFromBootLoader(answer);
        QByteArray block;
        if (bootBlockReadData(answer, answer.isEmpty() ? 0 : answer.size() - 16, block))
            check(block.size() == answer.size() - 16);
        break;
    }
    }
    return 0;
}
