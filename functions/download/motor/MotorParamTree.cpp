/*
 * Converts between the raw fields of a motor parameter record and the value texts of an editable
 * tree, with the row type as the key and as the index into kRows. Loading runs from
 * fillMotorParamItem to fieldText, and the shown text becomes the origin against which data()
 * picks a colour. Storing runs from applyMotorParamItem through storedValue, cutToField and
 * storeNumber. motorParamItemFits uses the same scaling but compares instead of cutting, so it
 * belongs before a store. Rated torque has to reach the record before maximum torque, which is
 * kept as a percentage of it.
 */
#include "functions/download/motor/MotorParamTree.h"

#include "app/api/Theme.h"

#include <QBrush>
#include <QCoreApplication>
#include <QPainter>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <limits>

namespace {

// A row's type is its position in kRows, and the switches below and isGroupType use the same bare
// numbers. Inserting a row in the middle shifts the types and parent indexes after it, so those
// have to change together.
struct RowDef
{
    int parent;
    const char *caption;
    const char *unit;
};

// Captions and units, indexed by row type. Group rows have no unit.
const RowDef kRows[MotorParamRowCount] = {
    {-1, QT_TRANSLATE_NOOP("MotorParamItem", "电机"), ""},
    {0, QT_TRANSLATE_NOOP("MotorParamItem", "铭牌信息"), ""},
    {1, QT_TRANSLATE_NOOP("MotorParamItem", "名称"), ""},
    {1, QT_TRANSLATE_NOOP("MotorParamItem", "序列"), ""},
    {1, QT_TRANSLATE_NOOP("MotorParamItem", "日期"), ""},
    {1, QT_TRANSLATE_NOOP("MotorParamItem", "版本"), ""},
    {0, QT_TRANSLATE_NOOP("MotorParamItem", "参数"), ""},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "功率"), "W"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "线电阻"), "Ω"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "线电感"), "mH"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "极对数"), ""},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "惯量"), "10-4kg·m^2"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "相感应电压常数"), "mV/min-1"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "额定电压"), "V"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "额定转矩"), "N·m"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "最大转矩"), "N·m"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "额定有效电流"), "A"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "最大有效电流"), "A"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "额定转速"), "prm"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "最大转速"), "prm"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "磁极距"), "0.1mm"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "D轴电感ld"), "0.01mH"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "Q轴电感lq"), "0.01mH"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "机械振动频率"), "Hz"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "电机特性"), " "},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "相位补偿"), "度"},
    {6, QT_TRANSLATE_NOOP("MotorParamItem", "过速检测"), "%"},
    {0, QT_TRANSLATE_NOOP("MotorParamItem", "过载参数"), ""},
    {27, QT_TRANSLATE_NOOP("MotorParamItem", "基础电流"), "%"},
    {27, QT_TRANSLATE_NOOP("MotorParamItem", "中间电流"), "%"},
    {27, QT_TRANSLATE_NOOP("MotorParamItem", "中间电流过载时间"), "0.1Second"},
    {27, QT_TRANSLATE_NOOP("MotorParamItem", "最大电流"), "%"},
    {27, QT_TRANSLATE_NOOP("MotorParamItem", "最大电流过载时间"), "0.1Second"},
    {-1, QT_TRANSLATE_NOOP("MotorParamItem", "编码器"), ""},
    {33, QT_TRANSLATE_NOOP("MotorParamItem", "铭牌信息"), ""},
    {34, QT_TRANSLATE_NOOP("MotorParamItem", "名称"), ""},
    {34, QT_TRANSLATE_NOOP("MotorParamItem", "序列号"), ""},
    {34, QT_TRANSLATE_NOOP("MotorParamItem", "日期"), ""},
    {34, QT_TRANSLATE_NOOP("MotorParamItem", "版本号"), ""},
    {33, QT_TRANSLATE_NOOP("MotorParamItem", "参数"), ""},
    {39, QT_TRANSLATE_NOOP("MotorParamItem", "小数点位置"), ""},
    {39, QT_TRANSLATE_NOOP("MotorParamItem", "分辨率"), "bit"},
    {39, QT_TRANSLATE_NOOP("MotorParamItem", "多圈值上限"), ""},
    {39, QT_TRANSLATE_NOOP("MotorParamItem", "偏移角"), "deg"},
};

// Longest name or serial text, in characters, that motorParamItemFits accepts; applyMotorParamItem
// does not shorten a longer one.
constexpr int TextWidth = 14;
// A leaf row without a record field: fieldText yields an empty text for it, and the apply and fit
// functions return before any conversion.
constexpr int RowNone = 5;

// ---- reading a value text

// Unsigned decimal; 0 when it does not read (a negative or non-numeric text).
quint64 readU(const QString &text, bool *ok)
{
    bool good = false;
    const uint v = text.toUInt(&good, 10);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

// Single precision; 0 when it does not read.
float readF(const QString &text, bool *ok)
{
    bool good = false;
    const float v = text.toFloat(&good);
    // Qt parses nan and inf as valid floats, so a successful parse alone does not keep them out of
    // the arithmetic.
    const bool finite = good && std::isfinite(v);
    if (ok)
        *ok = finite;
    return finite ? v : 0.0f;
}

// Toward zero. A value no integer holds gives the processor's "indefinite integer", the
// lowest one: negative, and zero in every field width once cut.
qint64 truncF(float x)
{
    // Converting a float outside the qint64 range is undefined in C++, hence the test first;
    // 9.2e18 lies just below 2^63. A text such as 1e30 ends as the lowest value, which
    // motorParamItemFits rejects as negative and cutToField turns into 0.
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18f)
        return std::numeric_limits<qint64>::min();
    return qint64(x);
}

// Nearest integer, halves away from zero, in single precision.
float nearestF(float x)
{
    return std::round(x);
}

QString g(double x)
{
    return QString::number(x, 'g', 6);
}

QString textOf(const QString &field)
{
    QString t = field;
    while (t.endsWith(QChar(0)))
        t.chop(1);
    return t;
}

// ---- rows with a numeric field: the value a text stores before it is cut to the field

struct NumberRow
{
    bool numeric = false;
    quint64 max = 0; // largest value the field takes
};

// The limits apply to the scaled value, not the typed one: row 10 takes 127 pole pairs (254) and
// refuses 128 (256). Rows 28, 30 and 32 are held to a byte here although cutToField leaves them 16
// bits, so 300 fails the fit check.
NumberRow numberRow(int type)
{
    switch (type) {
    case 10: case 18: case 19: case 25: case 26: case 38: case 40: case 41:
    case 28: case 30: case 32: // one image byte each
        return {true, 0xFF};
    case 7: case 8: case 9: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
    case 20: case 21: case 22: case 24: case 29: case 31: case 42: case 43:
        return {true, 0xFFFF};
    case 23: // Hz, kept in the image as 100 Hz
        // The largest value whose whole hundreds still fit 16 bits: 6553599 / 100 is 65535, while
        // 6553600 would need 65536.
        return {true, 0xFFFFull * 100 + 99};
    default:
        return {};
    }
}

// Current in 0.1 A peak from an effective value in A.
qint64 currentField(float f)
{
    // An effective 2 A gives 28.28 and is stored as 28, which currentText shows as 1.98, so a
    // typed current can come back slightly different.
    const double peak = double(f) * 1.414 * 10;
    const float whole = nearestF(float(peak));
    return truncF(whole / 10.0f * 10.0f);
}

QString currentText(uint16_t v)
{
    const double a = v / 1.414 / 10 * 100;
    return g(double(nearestF(float(a)) / 100.0f));
}

// The value a row's text stores, before it is cut; ok tells whether the text read as a
// non-negative number.
qint64 storedValue(int type, const QString &text, const S_MotorParamFile &file, bool *ok)
{
    bool good = false;
    qint64 v = 0;
    switch (type) {
    case 8:
        // The tree shows the line value and the record holds half of it, in thousandths: 1.5
        // becomes 750, and fieldText doubles it back to 1.5.
        v = truncF(readF(text, &good) * 1000.0f * 0.5f);
        break;
    case 9:
        v = truncF(readF(text, &good) * 100.0f * 0.5f);
        break;
    case 10: {
        const float f = readF(text, &good);
        v = truncF(f + f);
        break;
    }
    case 11:
    case 14:
        v = truncF(readF(text, &good) * 100.0f);
        break;
    case 12:
        v = truncF(readF(text, &good) * 10.0f);
        break;
    case 15: {
        const float f = readF(text, &good);
        // The record keeps maximum torque as a whole percentage of rated torque: with ratedTorque
        // 250 (2.5 N·m), a text of 7.5 gives 300. The rated value is read from the record as it
        // stands, so a new one must be applied first.
        const double rated = file.ratedTorque / 100.0;
        // No rated torque: no percentage of it.
        v = file.ratedTorque == 0 ? 0 : truncF(nearestF(f / float(rated) * 100.0f));
        break;
    }
    case 16:
    case 17:
        v = currentField(readF(text, &good));
        break;
    case 18:
    case 19:
        // Speed is kept in hundreds: 3000 gives 30, and 3050 gives 30 too because the fraction is
        // dropped.
        v = truncF(readF(text, &good) / 100.0f);
        break;
    default:
        v = qint64(readU(text, &good));
        break;
    }
    // The sign is tested on the text because truncation hides it: -0.001 in row 11 becomes 0 and
    // would pass a check on v alone.
    if (ok)
        *ok = good && !text.trimmed().startsWith(QLatin1Char('-'));
    return v;
}

// ---- the record's fields by row

QString fieldText(int type, const S_MotorParamFile &f)
{
    // The scale factors mirror those in storedValue, so a change to one needs the matching change
    // in the other, or a load followed by a store would alter the record.
    switch (type) {
    case 2: return textOf(f.motorName);
    case 3: return textOf(f.motorSerial);
    case 4: return QStringLiteral("%1-%2").arg(f.motorDate >> 8).arg(f.motorDate & 0xFF);
    case 7: return QString::number(f.ratedPower);
    case 8: return g(2.0 * f.phaseResistance / 1000);
    case 9: return g(2.0 * f.phaseInductance / 100);
    case 10: return QString::number(f.poleCount >> 1);
    case 11: return g(f.inertia / 100.0);
    case 12: return g(f.voltageConstant / 10.0);
    case 13: return QString::number(f.ratedVoltage);
    case 14: return g(f.ratedTorque / 100.0);
    case 15: {
        // The stored percentage times the rated torque: 300 and 250 give 3.0 * 2.5 = 7.5. A new
        // rated torque alone therefore changes what this row shows at the next fill.
        const double torque = (f.maxTorque / 100.0) * (f.ratedTorque / 100.0);
        return g(double(nearestF(float(torque) * 100.0f) / 100.0f));
    }
    case 16: return currentText(f.ratedCurrent);
    case 17: return currentText(f.maxCurrent);
    case 18: return QString::number((f.ratedMaxSpeed & 0xFF) * 100);
    case 19: return QString::number((f.ratedMaxSpeed >> 8) * 100);
    case 20: return QString::number(f.polePitch);
    case 21: return QString::number(f.dInductance);
    case 22: return QString::number(f.qInductance);
    case 23: return QString::number(f.vibrationFrequency);
    case 24: return QString::number(f.motorCharacteristics);
    case 25: return QString::number(f.phaseCompensation);
    case 26: return QString::number(f.overspeedLevel);
    case 28: return QString::number(f.overloadBaseCurrent);
    case 29: return QString::number(f.overloadMidCurrent);
    case 30: return QString::number(f.overloadMidTime);
    case 31: return QString::number(f.overloadMaxCurrent);
    case 32: return QString::number(f.overloadMaxTime);
    case 35: return textOf(f.encoderName);
    case 36: return textOf(f.encoderSerial);
    case 37: return QStringLiteral("%1-%2").arg(f.encoderDate >> 8).arg(f.encoderDate & 0xFF);
    case 38: return QStringLiteral("0-") + QString::number(f.encoderVersion);
    case 40: return QString::number(f.resolutionAndPoint >> 8);
    case 41: return QString::number(f.resolutionAndPoint & 0xFF);
    case 42: return QString::number(f.multiTurnLimit);
    case 43: return QString::number(f.offsetAngle);
    default: return QString();
    }
}

QString *textField(int type, S_MotorParamFile &f)
{
    switch (type) {
    case 2: return &f.motorName;
    case 3: return &f.motorSerial;
    case 35: return &f.encoderName;
    case 36: return &f.encoderSerial;
    default: return nullptr;
    }
}

uint16_t *dateField(int type, S_MotorParamFile &f)
{
    return type == 4 ? &f.motorDate : type == 37 ? &f.encoderDate : nullptr;
}

void storeNumber(int type, quint64 u, S_MotorParamFile &f)
{
    const uint8_t b = uint8_t(u);
    const uint16_t w = uint16_t(u);
    switch (type) {
    case 7: f.ratedPower = w; break;
    case 8: f.phaseResistance = w; break;
    case 9: f.phaseInductance = w; break;
    case 10: f.poleCount = b; break;
    case 11: f.inertia = w; break;
    case 12: f.voltageConstant = w; break;
    case 13: f.ratedVoltage = w; break;
    case 14: f.ratedTorque = w; break;
    case 15: f.maxTorque = w; break;
    case 16: f.ratedCurrent = w; break;
    case 17: f.maxCurrent = w; break;
    // Rows 18 and 19 share this word, so the other row's byte is masked out and kept: storing 30
    // into 0x3200 gives 0x321E, that is 3000 and 5000. Rows 40 and 41 share their word the same
    // way.
    case 18: f.ratedMaxSpeed = uint16_t((f.ratedMaxSpeed & 0xFF00) | b); break;
    case 19: f.ratedMaxSpeed = uint16_t((f.ratedMaxSpeed & 0x00FF) | (b << 8)); break;
    case 20: f.polePitch = w; break;
    case 21: f.dInductance = w; break;
    case 22: f.qInductance = w; break;
    case 23: f.vibrationFrequency = uint32_t(u); break;
    case 24: f.motorCharacteristics = w; break;
    case 25: f.phaseCompensation = b; break;
    case 26: f.overspeedLevel = b; break;
    case 28: f.overloadBaseCurrent = w; break;
    case 29: f.overloadMidCurrent = w; break;
    case 30: f.overloadMidTime = w; break;
    case 31: f.overloadMaxCurrent = w; break;
    case 32: f.overloadMaxTime = w; break;
    case 38: f.encoderVersion = b; break;
    case 40: f.resolutionAndPoint = uint16_t((f.resolutionAndPoint & 0x00FF) | (b << 8)); break;
    case 41: f.resolutionAndPoint = uint16_t((f.resolutionAndPoint & 0xFF00) | b); break;
    case 42: f.multiTurnLimit = w; break;
    case 43: f.offsetAngle = w; break;
    default: break;
    }
}

// The rows whose record fields hold 16 bits keep 16 bits; the rest are cut to their byte.
quint64 cutToField(int type, qint64 v)
{
    if (type == 23)
        return quint64(v) & 0xFFFFFFFFull;
    const bool byteField = type == 10 || type == 18 || type == 19 || type == 25 || type == 26 || type == 38
                           || type == 40 || type == 41;
    // The cut keeps the low bits instead of clamping: 70000 in row 7 becomes 4464, and -100 in a
    // 16-bit row becomes 65436.
    return quint64(v) & (byteField ? 0xFFull : 0xFFFFull);
}

QString valueText(const QTreeWidgetItem *row)
{
    return row->data(1, Qt::DisplayRole).toString();
}

} // namespace

MotorParamItem::MotorParamItem(int type, QTreeWidget *view) : QTreeWidgetItem(view, type)
{
    setText(0, caption(type));
    setText(2, unit(type));
}

bool MotorParamItem::isGroupType(int type)
{
    // These are the rows that kRows names as a parent, so a new group has to be entered in both
    // places. isLeafType finds the leaves by exclusion.
    return type == 0 || type == 1 || type == 6 || type == 27 || type == 33 || type == 34 || type == 39;
}

bool MotorParamItem::isLeafType(int type)
{
    return type >= 0 && type < MotorParamRowCount && !isGroupType(type);
}

QString MotorParamItem::caption(int type)
{
    if (type < 0 || type >= MotorParamRowCount)
        return QString();
    return QCoreApplication::translate("MotorParamItem", kRows[type].caption);
}

QString MotorParamItem::unit(int type)
{
    if (type < 0 || type >= MotorParamRowCount)
        return QString();
    return QCoreApplication::translate("MotorParamItem", kRows[type].unit);
}

int MotorParamItem::parentType(int type)
{
    return type >= 0 && type < MotorParamRowCount ? kRows[type].parent : -1;
}

void MotorParamItem::restoreOrigin()
{
    setData(1, Qt::DisplayRole, m_origin);
}

QVariant MotorParamItem::data(int column, int role) const
{
    if (column == 1 && role == Qt::BackgroundRole && childCount() == 0) {
        if (flags() & Qt::ItemIsEditable) {
            // An empty origin gives no colour, whether nothing was loaded yet or the loaded text
            // was itself empty.
            if (m_origin.isEmpty())
                return QVariant();
            return QBrush(themeColor(valueText(this) == m_origin ? 22 : 21));
        }
        if (!isGroupType(type()))
            return QBrush(themeColor(23));
    }
    return QTreeWidgetItem::data(column, role);
}

QMap<int, MotorParamItem *> createMotorParamRows(QTreeWidget *tree)
{
    QMap<int, MotorParamItem *> rows;
    // Ascending order ensures that a parent exists before its children are attached to it. The
    // tree or the parent item takes ownership; the returned map only borrows the pointers, which
    // dangle once the tree deletes its rows.
    for (int type = 0; type < MotorParamRowCount; ++type) {
        auto *item = new MotorParamItem(type);
        rows.insert(type, item);
        const int parent = MotorParamItem::parentType(type);
        if (parent < 0)
            tree->addTopLevelItem(item);
        else
            rows.value(parent)->addChild(item);
    }
    return rows;
}

void fillMotorParamItem(QTreeWidgetItem *row, const S_MotorParamFile &file)
{
    if (!row)
        return;
    auto *item = dynamic_cast<MotorParamItem *>(row);
    const QString text = file.usable ? fieldText(row->type(), file) : QString();
    // Writing the value can emit itemChanged, and handlers called directly still see the previous
    // origin, as the new one is set only afterwards.
    row->setData(1, Qt::DisplayRole, text);
    if (item)
        item->setOriginText(valueText(row));
}

void applyMotorParamItem(QTreeWidgetItem *row, S_MotorParamFile &file)
{
    if (!row)
        return;
    const int type = row->type();
    if (!MotorParamItem::isLeafType(type) || type == RowNone)
        return;
    const QString text = valueText(row);
    if (QString *field = textField(type, file)) {
        *field = text;
        return;
    }
    if (uint16_t *date = dateField(type, file)) {
        const QStringList parts = text.split(QLatin1Char('-'));
        // Both halves are cut to a byte and an unreadable half counts as 0: 24-7 stores 24 * 256 +
        // 7 = 6151. A text without exactly one dash leaves the date untouched.
        if (parts.size() == 2)
            *date = uint16_t((readU(parts.at(0), nullptr) & 0xFF) * 256 + (readU(parts.at(1), nullptr) & 0xFF));
        return;
    }
    if (type == 38) {
        const QStringList parts = text.split(QLatin1Char('-'));
        if (parts.size() == 2)
            file.encoderVersion = uint8_t(readU(parts.at(1), nullptr));
        return;
    }
    // With a null ok, an unreadable text is not skipped but stored as 0; motorParamItemFits is
    // where such a text is caught.
    storeNumber(type, cutToField(type, storedValue(type, text, file, nullptr)), file);
}

bool motorParamItemFits(const QTreeWidgetItem *row, const S_MotorParamFile &file)
{
    if (!row)
        return true;
    const int type = row->type();
    if (!MotorParamItem::isLeafType(type) || type == RowNone)
        return true;
    const QString text = valueText(row);
    if (type == 2 || type == 3 || type == 35 || type == 36) {
        if (text.size() > TextWidth)
            return false;
        for (QChar c : text)
            if (c.unicode() > 0xFF)
                return false;
        return true;
    }
    if (type == 4 || type == 37 || type == 38) {
        const QStringList parts = text.split(QLatin1Char('-'));
        if (parts.size() != 2)
            return true; // nothing is stored
        bool okHigh = false;
        bool okLow = false;
        readU(parts.at(0), &okHigh);
        const quint64 low = readU(parts.at(1), &okLow);
        if (type == 38)
            return okLow && low <= 0xFF;
        return okHigh && okLow;
    }
    const NumberRow n = numberRow(type);
    bool ok = false;
    // Row 15 is measured against the ratedTorque in file, so a check made before the new rated
    // torque is applied still uses the old one.
    const qint64 v = storedValue(type, text, file, &ok);
    return ok && v >= 0 && quint64(v) <= n.max;
}

QString motorParamRowPath(const QTreeWidgetItem *row)
{
    QStringList parts;
    for (const QTreeWidgetItem *i = row; i; i = i->parent())
        parts.prepend(i->text(0));
    return parts.join(QLatin1Char('/'));
}

QWidget *DisableEditor::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    Q_UNUSED(parent)
    Q_UNUSED(option)
    Q_UNUSED(index)
    return nullptr;
}

// Editability is a flag of the whole item, so the delegate is what keeps the other columns closed
// while column 1 keeps the default one. This widget is the delegate's parent and deletes it.
LineQTreeWidget::LineQTreeWidget(QWidget *parent) : QTreeWidget(parent), m_disableEditor(new DisableEditor(this))
{
    for (int column : {0, 2, 3})
        setItemDelegateForColumn(column, m_disableEditor);
}

void LineQTreeWidget::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class paints, as a paint device takes
        // only one active painter at a time.
        QPainter painter(viewport());
        painter.setPen(QPen(QColor(79, 122, 150), 1, Qt::SolidLine));
        const QTreeWidgetItem *first = topLevelItem(0);
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            const QRect r = visualItemRect(*it);
            if (*it == first)
                painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topRight(), r.bottomRight());
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.bottomLeft(), r.topLeft());
            int x = r.right();
            // Separators are measured from the right edge inwards: with a right edge of 399 and
            // four columns of 100, lines fall at 299, 199 and 99. Column 0 is left out, because
            // its left edge is the row's own.
            for (int column = columnCount() - 1; column >= 1; --column) {
                x -= columnWidth(column);
                painter.drawLine(QPoint(x, r.top()), QPoint(x, r.bottom()));
            }
        }
    }
    // Rows, texts and cell backgrounds go over the lines.
    QTreeWidget::paintEvent(event);
}
