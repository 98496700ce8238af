// libFuzzer target: a drive database document built from the input out of the keys and value
// forms the loader knows (with odd values among them), parsed into an entry, made into a
// register model, and worked the way the program does: answers stored into cells, values set
// and texts read. Oracles: nothing crashes or reads out of bounds, a plain register shows the
// word it was given, and the signed conversions round-trip.
#include "devicelib/database/ZKDatabaseManager.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

// Applied after parsing and before the model is built. qMin only lowers, so a parsed 300 becomes
// 48 while 0, 1 and 16 stay as they are.
constexpr quint16 kMaxArrayWords = 48;

// Aborts instead of using assert, so the oracles also hold in builds with NDEBUG and libFuzzer
// keeps the input that broke one.
void check(bool condition)
{
    if (!condition)
        abort();
}

// The index runs one past the options, and that extra value means free text of up to 12 bytes.
// With three options the draw is 0 to 3 and 3 gives the free text. A drained input draws 0, so the
// first option is the one it falls back to.
QString pick(FuzzedDataProvider &in, std::initializer_list<const char *> options)
{
    const int i = in.ConsumeIntegralInRange<int>(0, int(options.size()));
    if (i == int(options.size()))
        return QString::fromStdString(in.ConsumeRandomLengthString(12));
    return QString::fromLatin1(*(options.begin() + i));
}

// Gives hex digits without a 0x prefix, so 255 becomes "ff". With only 768 possible numbers, two
// registers of a table can easily share one.
QString hexNumber(FuzzedDataProvider &in)
{
    return QString::number(in.ConsumeIntegralInRange(0, 0x2FF), 16);
}

// The list may be empty, and two entries may carry the same language.
QJsonArray names(FuzzedDataProvider &in)
{
    QJsonArray list;
    const int n = in.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{QStringLiteral("Language"), pick(in, {"chinese", "english", ""})},
                                {QStringLiteral("Name"), QString::fromStdString(in.ConsumeRandomLengthString(8))},
                                {QStringLiteral("Mark"), QStringLiteral("m")}});
    return list;
}

QJsonObject registerDef(FuzzedDataProvider &in)
{
    QJsonObject base;
    base.insert(QStringLiteral("RegNumber"), hexNumber(in));
    // Leaves the attribute out for one draw in six, so missing keys are tried as well as odd
    // values. A drained input draws 0 and leaves out all attributes but RegNumber.
    auto maybe = [&](const char *key, std::initializer_list<const char *> options) {
        if (in.ConsumeIntegralInRange(0, 5) != 0)
            base.insert(QLatin1String(key), pick(in, options));
    };
    maybe("DataLength", {"2", "4", "1", "8", "0", "15"});
    // "1" is listed twice to make single-word registers more frequent, because the read-back
    // oracle in runOne applies only up to one word.
    maybe("NumOfArray", {"1", "1", "2", "16", "0", "300"});
    maybe("AxisCommon", {"false", "true", "FALSE"});
    maybe("WithSign", {"false", "true"});
    maybe("ReadOnly", {"false", "true"});
    maybe("DisplayFormate", {"PRMDEF_BASEHEX", "PRMDEF_BASEDEC", "PRMDEF_BASEBIT", "PRMDEF_BASENBL"});
    maybe("Decimals", {"0", "1", "3", "A"});
    maybe("E2Deivce", {"PRMDEF_EEPROM_IF", "PRMDEF_NO_EEPROM"});
    // Both limits are drawn independently, so the lower one can exceed the upper, as with
    // 0xFFFFFFFF and 100.
    maybe("LowerLimit", {"0", "-100", "0x0000", "0xFFFFFFFF", "-9223372036854775808"});
    maybe("UpperLimit", {"100", "0xFFFF", "0x7FFFFFFF", "9223372036854775807"});
    maybe("Default", {"0", "1", "0x10", "-1", "0xFFFFFFFF"});
    maybe("ID", {"Pn000", ""});
    // Braced initialisers are evaluated left to right, which keeps the order of the draws fixed
    // and lets a saved input rebuild the same document.
    QJsonObject reg{{QStringLiteral("BaseAttribute"), base}, {QStringLiteral("Names"), names(in)},
                    {QStringLiteral("Group"), pick(in, {"1", "2", "x"})}};
    if (in.ConsumeBool()) {
        QJsonArray options;
        const int n = in.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < n; ++i) {
            QJsonArray valueList;
            const int v = in.ConsumeIntegralInRange(0, 3);
            for (int j = 0; j < v; ++j)
                valueList.append(QJsonObject{{QStringLiteral("Value"), hexNumber(in)},
                                             {QStringLiteral("Names"), names(in)}});
            // Start and length are not matched to each other: start 12 with length 32 ends at bit
            // 43, beyond a 32-bit word, and start 40 lies wholly outside it.
            options.append(QJsonObject{{QStringLiteral("Start"), pick(in, {"0", "4", "8", "12", "31", "40"})},
                                       {QStringLiteral("Length"), pick(in, {"4", "1", "16", "32", "0", "64"})},
                                       {QStringLiteral("Names"), names(in)},
                                       {QStringLiteral("ValueList"), valueList}});
        }
        reg.insert(QStringLiteral("BitOptionList"), options);
    }
    return reg;
}

// Yields at most 5 tables of 24 registers, 120 definitions. Table names are drawn anew each time,
// so one name can occur twice.
QJsonDocument document(FuzzedDataProvider &in)
{
    QJsonArray tables;
    const int tableCount = in.ConsumeIntegralInRange(0, 5);
    for (int t = 0; t < tableCount; ++t) {
        QJsonArray params;
        const int n = in.ConsumeIntegralInRange(0, 24);
        for (int i = 0; i < n; ++i)
            params.append(registerDef(in));
        tables.append(QJsonObject{{QStringLiteral("Name"), pick(in, {"PnRegDef", "OpeRegDef", "InfoRegDef", "UnRegDef",
                                                                      "TraceDef"})},
                                  {QStringLiteral("ParamList"), params}});
    }
    QJsonArray alarms;
    const int a = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < a; ++i)
        alarms.append(QJsonObject{{QStringLiteral("SelNo"), hexNumber(in)},
                                  {QStringLiteral("StopMode"), pick(in, {"0x1", "0xF", "2"})},
                                  {QStringLiteral("OverLoad"), pick(in, {"OLF", "RGOL", "DBOL"})},
                                  {QStringLiteral("Names"), names(in)}});
    QJsonArray traceValues;
    const int tv = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < tv; ++i)
        traceValues.append(QJsonObject{{QStringLiteral("SelNo"), hexNumber(in)},
                                       {QStringLiteral("BaseValue"), pick(in, {"MAXTRQC", "OSVELCC", ""})},
                                       {QStringLiteral("VxSftL"), pick(in, {"0", "3", "300"})}});
    return QJsonDocument(QJsonObject{
        {QStringLiteral("Version"), pick(in, {"V1.00", ""})},
        {QStringLiteral("TableList"), tables},
        {QStringLiteral("FunctionTabls"),
         QJsonObject{{QStringLiteral("Warn&ErrorTable"), alarms}, {QStringLiteral("TraceValueTable"), traceValues},
                     {QStringLiteral("TraceBitTable"), QJsonArray{QJsonObject{{QStringLiteral("SelNo"), hexNumber(in)}}}}}}});
}

} // namespace

// libFuzzer calls this once before the first input. The application object is static so that it
// outlives this call and serves the later runs.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Deferred deletes run only under an application object (see below).
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false\n*.critical=false"));
    return 0;
}

namespace {

// Kept apart from the entry point so that the model is destroyed on both return paths before the
// deferred deletes are sent. The order of the draws is the input format: moving or adding one
// changes what saved inputs mean.
int runOne(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int axes = in.ConsumeIntegralInRange(1, 4);
    S_DatabaseEntry entry = ZKDatabaseManager::parseDatabase(document(in));
    entry.applyAccessLevel(in.ConsumeIntegralInRange(0, 3));
    // Arrays of up to 65535 words per register made the model of one input take most of a
    // second; a few dozen reach the same code.
    for (QMap<quint32, S_RegDef> *table : {&entry.PnRegDef, &entry.OpeRegDef, &entry.TraceDef, &entry.UnRegDef,
                                           &entry.InfoRegDef})
        for (S_RegDef &def : *table)
            def.NumOfArray = qMin<quint16>(def.NumOfArray, kMaxArrayWords);
    ServoModel model(axes, entry);

    QList<RegisterCell *> cells;
    // Held in a local so that cbegin and cend belong to the same map. The collected pointers are
    // used only while the model lives.
    const ServoModel::RegisterMap map = model.getRegisterMap();
    for (auto area = map.cbegin(); area != map.cend(); ++area)
        for (const QList<RegisterCell *> &perAxis : area.value())
            for (RegisterCell *c : perAxis)
                cells.append(c);
    // An empty list would make the index range below 0 to -1, and FuzzedDataProvider aborts when
    // the minimum exceeds the maximum.
    if (cells.isEmpty())
        return 0;

    const int steps = in.ConsumeIntegralInRange(1, 24);
    // Stops on a drained input, since further draws would all return their minimum and repeat the
    // first operation on the first cell.
    for (int s = 0; s < steps && in.remaining_bytes() > 0; ++s) {
        RegisterCell *cell = cells.at(in.ConsumeIntegralInRange(0, int(cells.size()) - 1));
        const S_RegDef &def = cell->regDef();
        const quint32 word = in.ConsumeIntegral<quint32>();
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: {
            QList<quint32> values;
            // The answer may be empty, short or up to twice too long: 16 words give 0 to 32
            // values, and a register of 0 words still gets up to 2.
            const int n = in.ConsumeIntegralInRange(0, 2 * qMax<int>(1, def.NumOfArray));
            for (int i = 0; i < n; ++i)
                values.append(in.ConsumeIntegral<quint32>());
            model.setRegResult(def.area, quint8(cell->getAxis()), def.RegNumber, in.ConsumeBool() ? 2 : 3, values);
            break;
        }
        case 1:
            // Index 1 lies past the end of a one-word register.
            cell->setRegValue(in.ConsumeIntegralInRange(0, 1), in.ConsumeFloatingPoint<double>());
            break;
        case 2:
            cell->setRegValue(0, QString::fromStdString(in.ConsumeRandomLengthString(10)));
            break;
        case 3:
            for (auto it = def.BitOptionList.cbegin(); it != def.BitOptionList.cend(); ++it) {
                cell->getRegBitText(0, int(it.key().start), int(it.key().length));
                cell->getBitOptionText(int(it.key().start), int(it.key().length), word);
                // The word is not masked to the field, so a 4-bit option may be handed far more
                // than 15.
                cell->setRegBitValue(1, int(it.key().start), int(it.key().length), word);
            }
            // Outside the loop, so registers without bit options are formatted too.
            FormatRegBitOptions(def, word);
            break;
        case 4:
            for (int type = -1; type < 4; ++type) {
                cell->getLimitText(type);
                cell->getLimitValue(type);
            }
            model.getMonitorText(cell);
            break;
        case 5:
            cell->takeSnapshot();
            cell->getHistory(in.ConsumeIntegralInRange(-1, 11));
            // The index is drawn without regard to what the cell has stored, and -1 is among the
            // values.
            cell->getSnapshot(in.ConsumeIntegralInRange(-1, 11));
            break;
        default: {
            const int bits = in.ConsumeIntegralInRange(2, 64);
            const qint64 n = in.ConsumeIntegral<qint64>();
            bool ok = false;
            // Only accepted values must round-trip. With 8 bits, 200 would load back as -56, so
            // the store has to refuse it through ok.
            const quint64 stored = FunStoreInt(n, uint(bits), &ok);
            if (ok)
                check(FunLoadInt(stored, uint(bits)) == n);
            break;
        }
        }
        cell->getRegText(0);
        cell->getRegText(1);
        cell->getRegDouble(0);
        // The word is compared whole even for two-byte registers: 0x12345678 must come back as
        // 0x12345678. The store also leaves it in the cell for later steps.
        if (def.NumOfArray <= 1 && (def.DataLength() == 2 || def.DataLength() == 4)) {
            // A plain register shows the word it was given.
            cell->setRegRawValue(0, word);
            check(cell->getRegValue(0) == word);
        }
    }
    model.resetRegState();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The model must be gone before the events are sent, because its destruction is what queues
    // the cells.
    const int result = runOne(data, size);
    // The model hands its cells to deleteLater: left undeleted they piled up and every run
    // ended in a full leak scan (70 runs per second instead of thousands).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
