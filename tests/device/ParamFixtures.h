#pragma once

// A small drive database entry for the parameter model tests: Pn registers of every display
// format, read-only, axis-common, restart-needing and system-level ones, the file gap 0xE00-0xFFF
// and its neighbours; monitor registers with and without a name; groups inside and outside
// the shown id range; an alarm table with and without code 0.

#include "tests/devicelib/RegDefFixtures.h"
#include "devicelib/database/S_DatabaseEntry.h"

namespace fixture {

constexpr int BusEcat = 3;

inline S_LangText text(const QString &chinese)
{
    return chineseText(chinese);
}

inline S_RegDef pn(quint32 index, int format, const QString &name, int group, int level = 1, int dataLength = 2)
{
    S_RegDef d = makeRegDef(0, index, dataLength, format);
    d.Names = text(name);
    d.Group = group;
    d.AccessLevel_ECAT = level;
    d.AccessLevel_AP = level;
    d.Unit = QStringLiteral("-");
    d.UpperLimit = dataLength == 2 ? 0xFFFF : 0x7FFFFFFF;
    return d;
}

// A 4-bit field at `start` named `name`, with named values 0, 1 and 0xA unless `plain`.
inline void field(S_RegDef &d, quint32 start, const QString &name, bool plain = false)
{
    addBitOption(d, start, 4, !plain);
    d.BitOptionList[S_BitOptionKey(4, start)].Names = text(name);
}

inline constexpr quint32 ReadOnlyBit = 1u << 6;
inline constexpr quint32 NeedRebootBit = 1u << 4;
inline constexpr quint32 AxisCommonBit = 1u << 3;

// Pn 0x000 HEX with four fields (the third without named values), restart needed;
// 0x01A DEC 0..1000 default 100 in "Hz"; 0x100 DEC read-only; 0x101 HEX axis-common with a
// field; 0x200 BIT format with a one-bit field and a plain field; 0x300 NBL at system level,
// default 5; 0x304 signed 4-byte DEC; 0xDFF, 0xE00, 0xFFF and 0x1000 DEC.
inline S_DatabaseEntry entry()
{
    S_DatabaseEntry e;
    e.header.busType = BusEcat;
    e.header.family = 1;
    e.header.valid = true;
    e.header.name = QStringLiteral("ZKTW_0000B001");

    S_RegDef p000 = pn(0x000, DisplayHEX, QStringLiteral("功能开关0"), 1);
    p000.descriptor |= NeedRebootBit;
    p000.UpperLimit = 0x1111;
    field(p000, 0, QStringLiteral("方向选择"));
    field(p000, 4, QStringLiteral("方式选择"));
    field(p000, 8, QStringLiteral("地址选择"), true);
    field(p000, 12, QStringLiteral("类型选择"));
    e.PnRegDef.insert(0x000, p000);

    S_RegDef p01A = pn(0x01A, DisplayDEC, QStringLiteral("速度环增益"), 1);
    p01A.Unit = QStringLiteral("Hz");
    p01A.LowerLimit = 0;
    p01A.UpperLimit = 1000;
    p01A.Default = 100;
    e.PnRegDef.insert(0x01A, p01A);

    S_RegDef p100 = pn(0x100, DisplayDEC, QStringLiteral("只读参数"), 2);
    p100.descriptor |= ReadOnlyBit;
    field(p100, 0, QStringLiteral("只读字段"));
    e.PnRegDef.insert(0x100, p100);

    S_RegDef p101 = pn(0x101, DisplayHEX, QStringLiteral("轴共用参数"), 2);
    p101.descriptor |= AxisCommonBit;
    field(p101, 0, QStringLiteral("共用字段"));
    e.PnRegDef.insert(0x101, p101);

    S_RegDef p200 = pn(0x200, DisplayBIT, QStringLiteral("位参数"), 2);
    addBitOption(p200, 0, 1);
    p200.BitOptionList[S_BitOptionKey(1, 0)].Names = text(QStringLiteral("使能位"));
    // A value name long enough to need a wider list than any cell.
    p200.BitOptionList[S_BitOptionKey(1, 0)].ValueList.insert(
        2, text(QStringLiteral("这是一个非常长的选项名称，用来检验编辑框的宽度上限是否生效，").repeated(3)));
    field(p200, 4, QStringLiteral("计数字段"), true);
    e.PnRegDef.insert(0x200, p200);

    S_RegDef p300 = pn(0x300, DisplayNBL, QStringLiteral("系统参数"), 3, 4);
    p300.Default = 5;
    e.PnRegDef.insert(0x300, p300);

    S_RegDef p304 = pn(0x304, DisplayDEC, QStringLiteral("点动速度"), 1, 1, 4);
    p304.descriptor |= 1u << 5;   // signed
    p304.LowerLimit = -10000;
    p304.UpperLimit = 10000;
    e.PnRegDef.insert(0x304, p304);

    e.PnRegDef.insert(0xDFF, pn(0xDFF, DisplayDEC, QStringLiteral("间隙前"), 5));
    e.PnRegDef.insert(0xE00, pn(0xE00, DisplayDEC, QStringLiteral("间隙起点"), 5));
    e.PnRegDef.insert(0xFFF, pn(0xFFF, DisplayDEC, QStringLiteral("间隙终点"), 5));
    e.PnRegDef.insert(0x1000, pn(0x1000, DisplayDEC, QStringLiteral("间隙后"), 100));

    S_RegDef un0 = makeRegDef(4, 0x000, 2, DisplayDEC, true);
    un0.Names = text(QStringLiteral("电机转速"));
    un0.Unit = QStringLiteral("rpm");
    e.UnRegDef.insert(0x000, un0);
    e.UnRegDef.insert(0x001, makeRegDef(4, 0x001, 2, DisplayDEC));   // no name: never shown
    S_RegDef un51B = makeRegDef(4, 0x51B, 2, DisplayDEC);
    un51B.Names = text(QStringLiteral("伺服状态"));
    e.UnRegDef.insert(0x51B, un51B);

    S_RegDef info5 = makeRegDef(3, 0x005, 4, DisplayHEX);
    info5.Names = text(QStringLiteral("固件版本"));
    e.InfoRegDef.insert(0x005, info5);

    const QList<QPair<int, QString>> groups = {{-1, QStringLiteral("负组")},  {1, QStringLiteral("基本设定")},
                                               {2, QStringLiteral("增益类")}, {3, QStringLiteral("系统")},
                                               {5, QStringLiteral("扩展")},   {7, QStringLiteral("空组")},
                                               {100, QStringLiteral("超范围")}};
    for (const auto &g : groups)
        e.GroupDefine.insert(g.first, S_GroupDef{g.first, text(g.second)});

    S_AlarmDef none;
    none.SelNo = 0;
    none.Names = text(QStringLiteral("无报警"));
    e.WarnErrorTable.insert(0, none);
    S_AlarmDef a100;
    a100.SelNo = 0x100;
    a100.Names = text(QStringLiteral("参数和校验异常"));
    e.WarnErrorTable.insert(0x100, a100);

    e.applyAccessLevel(BusEcat);
    return e;
}

// Pn indexes of the entry, ascending.
inline QList<uint> pnIndexes()
{
    return {0x000, 0x01A, 0x100, 0x101, 0x200, 0x300, 0x304, 0xDFF, 0xE00, 0xFFF, 0x1000};
}

} // namespace fixture
