#pragma once

// A drive database for the digital IO window: the sample database with its signal registers
// reshaped. Inputs Pn590-5A3 and outputs Pn5B0-5BF, except Pn595 and Pn5B5 (missing); Pn592 at
// system level; Pn594 with two bit fields (signal and axis: the project gives a register without
// the axis field an empty one, so that is the field kept); Pn593 with a 4-bit field at bit 0 in place of the
// 8-bit signal field. Every other signal register has the three fields with the options below.
// The input levels (monitor 6) are 32 bits wide, the output levels (monitor 7) 16.
// The full form defines all 48 signal registers alike, each with the three fields.

#include "tests/functions/monitor/SampleDatabaseCopy.h"

namespace iodb {

constexpr int FirstInput = 0x590;
constexpr int LastInput = 0x5A3;
constexpr int FirstOutput = 0x5B0;
constexpr int LastOutput = 0x5BF;
constexpr int Missing[] = {0x595, 0x5B5};
constexpr int SystemLevel = 0x592;
constexpr int TwoFields = 0x594;
constexpr int NarrowSignal = 0x593;

struct Option
{
    int value;
    const char *name;
};
const Option SignalOptions[] = {{0x00, "无效"},     {0x01, "伺服使能"}, {0x02, "正转禁止"}, {0x03, "反转禁止"},
                                {0x05, "报警复位"}, {0x0A, "增益切换"}, {0x15, "原点信号"}};
const Option PolarityOptions[] = {{0x0, "常开"}, {0x1, "常闭"}, {0x3, "上升沿"}, {0xF, "取反"}};
const Option AxisOptions[] = {{0x0, "轴A"}, {0x1, "轴B"}, {0x2, "轴C"}, {0x3, "轴D"}};

inline QJsonArray names(const QString &text)
{
    QJsonArray out;
    for (const char *lang : {"chinese", "english"})
        out.append(QJsonObject{{"Language", lang}, {"Name", text}, {"Mark", QString()}});
    return out;
}

template <size_t N>
QJsonObject field(int start, int length, const QString &title, const Option (&options)[N])
{
    QJsonArray values;
    for (const Option &o : options)
        values.append(QJsonObject{{"Value", QString::number(o.value, 16)}, {"Names", names(QString::fromUtf8(o.name))}});
    return QJsonObject{{"Start", QString::number(start)},
                       {"Length", QString::number(length)},
                       {"Names", names(title)},
                       {"ValueList", values}};
}

inline bool isInput(int index)
{
    return index >= FirstInput && index <= LastInput;
}

// The signal register `index` as the database defines it, from the shape of `shape`.
inline QJsonObject signalRegister(const QJsonObject &shape, int index, bool full)
{
    QJsonObject reg = shape;
    QJsonObject base = shape.value("BaseAttribute").toObject();
    const QString number = QString::number(index, 16).toUpper();
    base["RegNumber"] = number;
    base["ID"] = QStringLiteral("Pn") + number;
    const char *level = index == SystemLevel && !full ? "ACCLVL_SYSTEM" : "ACCLVL_USER1";
    for (const char *bus : {"AP", "PN", "M3", "ECAT"})
        base[QStringLiteral("AccessLevel_") + bus] = level;
    reg["BaseAttribute"] = base;
    const bool input = index < FirstOutput;
    const int n = input ? index - FirstInput + 1 : index - FirstOutput + 1;
    reg["Names"] = names((input ? QStringLiteral("输入信号选择%1") : QStringLiteral("输出信号选择%1")).arg(n));
    QJsonArray fields;
    fields.append(index == NarrowSignal && !full ? field(0, 4, QStringLiteral("信号分配"), SignalOptions)
                                        : field(0, 8, QStringLiteral("信号分配"), SignalOptions));
    if (index != TwoFields || full)
        fields.append(field(8, 4, QStringLiteral("极性配置"), PolarityOptions));
    fields.append(field(12, 4, QStringLiteral("轴选择"), AxisOptions));
    reg["BitOptionList"] = fields;
    return reg;
}

inline bool defined(int index, bool full = false)
{
    if (full)
        return index >= FirstInput && index <= LastOutput;
    for (int m : Missing)
        if (m == index)
            return false;
    return (index >= FirstInput && index <= LastInput) || (index >= FirstOutput && index <= LastOutput);
}

// Copies the sample database into `folder` with the signal and level registers above.
inline bool writeDatabase(const QString &folder, bool full = false)
{
    return sampledb::copyWithEdits(folder, [full](const QString &tableName, QJsonArray &list) {
        if (tableName == QLatin1String("PnRegDef")) {
            QJsonObject shape;
            for (int i = list.size() - 1; i >= 0; --i) {
                const QJsonObject reg = list.at(i).toObject();
                const int index = reg.value("BaseAttribute").toObject().value("RegNumber").toString().toInt(nullptr, 16);
                if (index >= 0x590 && index <= 0x5BF) {
                    shape = reg;
                    list.removeAt(i);
                }
            }
            for (int index = 0x590; index <= 0x5BF; ++index)
                if (defined(index, full))
                    list.append(signalRegister(shape, index, full));
        }
        if (tableName == QLatin1String("UnRegDef")) {
            for (int i = 0; i < list.size(); ++i) {
                QJsonObject reg = list.at(i).toObject();
                QJsonObject base = reg.value("BaseAttribute").toObject();
                const QString number = base.value("RegNumber").toString();
                if (number != QLatin1String("6") && number != QLatin1String("7"))
                    continue;
                const bool inputs = number == QLatin1String("6");
                base["DataLength"] = inputs ? "4" : "2";
                base["WithSign"] = "false";
                base["DisplayFormate"] = "PRMDEF_BASEHEX";
                base["UpperLimit"] = inputs ? "0xFFFFFFFF" : "0xFFFF";
                reg["BaseAttribute"] = base;
                reg["Names"] = names(inputs ? QStringLiteral("输入信号监视") : QStringLiteral("输出信号监视"));
                list[i] = reg;
            }
        }
    });
}

} // namespace iodb
