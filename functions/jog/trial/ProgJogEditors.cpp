/*
 * Fills the program jog editors, binds them to their registers and carries their values to the
 * drive. A configuration click goes through configure, which reads what the form lacks, collects
 * the six words and hands them to the task on the worker. The bound editors, the collected words
 * and the arguments of the write rest on one order of the six, so a change to one has to reach the
 * others.
 */
#include "functions/jog/trial/ProgJogEditors.h"

#include "device/widgets/RegisterForm.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "functions/jog/trial/TrialSupport.h"
#include "tasks/operation/ProgJogTask.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSpinBox>

namespace progjog {

namespace {
// Patterns 4 and 5 close with a full-width bracket and a blank after "×", as the drive's
// documentation writes them.
const char *const kModes[] = {
    "(等待时间Pn535→正转移动Pn531)×移动次数Pn536",
    "(等待时间Pn535→反转移动Pn531)×移动次数Pn536",
    "(等待时间Pn535→正转移动Pn531)×移动次数Pn536→(等待时间Pn535→反转移动Pn531)×移动次数Pn536",
    "(等待时间Pn535→反转移动Pn531)×移动次数Pn536→(等待时间Pn535→正转移动Pn531)×移动次数Pn536",
    "(等待时间Pn535→正转移动Pn531→等待时间Pn535→反转移动Pn531）× 移动次数Pn536",
    "(等待时间Pn535→反转移动Pn531→等待时间Pn535→正转移动Pn531）× 移动次数Pn536",
};
constexpr int kModeCount = int(sizeof(kModes) / sizeof(kModes[0]));
// A read's nominal limit: the worker's action gives the drive the link's answer time.
constexpr int kReadWaitMs = 5000;
} // namespace

S_LangText modeText(int value)
{
    S_LangText t;
    // Outside the table the text has no entries: with six patterns, 5 is the last valid value and
    // 6 ends here.
    if (value < 0 || value >= kModeCount)
        return t;
    const QString key = QStringLiteral("chinese");
    t.names.insert(key, QString::fromUtf8(kModes[value]));
    t.marks.insert(key, QString());
    return t;
}

QString modeItemText(int value)
{
    // Both places are filled by one arg call, so a percent sign inside the pattern text would not
    // be taken for a placeholder.
    return QStringLiteral("%1|%2").arg(QString::number(value, 16).toUpper(), modeText(value).getName());
}

void fillModes(QComboBox *combo)
{
    for (int v = 0; v < kModeCount; ++v)
        combo->addItem(modeItemText(v), v);
}

void setRanges(const Editors &e)
{
    // 0x40000000 is 1073741824, the upper limit shown in this box's unit label.
    e.distance->setRange(1, 0x40000000);
    e.speed->setRange(1, 10000);
    e.accTime->setRange(2, 10000);
    // The drive takes up to 10000 ms although its unit label says 0-1000.
    e.waitTime->setRange(0, 10000);
    e.count->setRange(0, 1000);
}

QList<QString> unitTexts()
{
    auto tr = [](const char *s) { return QCoreApplication::translate("ProgramJogWin", s); };
    return {tr("[指令单位](1-1073741824)"), tr("[min-1](1-10000)"), tr("[ms](2-10000)"), tr("[ms](0-1000)"),
            tr("[次](0-1000)(0:无数次)")};
}

void bindForm(RegisterForm *form, const QList<RegisterCell *> &cells, QComboBox *mode, const Editors &e)
{
    const QList<QWidget *> editors{mode, e.distance, e.speed, e.accTime, e.waitTime, e.count};
    form->clear();
    for (QWidget *editor : editors)
        form->forget(editor);
    // The six are bound together or not at all, so a single null register leaves the form with no
    // binding made here.
    if (cells.size() != editors.size() || cells.contains(nullptr))
        return;
    for (int i = 0; i < editors.size(); ++i)
        form->bind(editors.at(i), cells.at(i), cells.at(i)->regDef().Names.getName());
}

bool readMissingServed(const ZKTW::IDevice &part, RegisterForm *form)
{
    const QList<RegisterCell *> missing = form->missingCells();
    if (missing.isEmpty())
        return true;
    const QPointer<CommuNode> node = trialrun::deviceNode(part);
    if (node && node->getCommuState() == CommuState_Online) {
        bool gone = false;
        // The lambda holds its own copies of the pointer and the list, and tests the node again
        // because it may have been deleted before the worker gets to it.
        trialrun::runServed(
            part,
            [node, missing] {
                CommuNode *c = node.data();
                return c && c->ReadRegCellListBlock(missing, false, CommuIF::DFPriority_Normal, kReadWaitMs) ? 1 : 0;
            },
            0, &gone);
        if (gone)
            return false;
    }
    // Also reached offline and after a failed read, since the read's result is not looked at. True
    // therefore means that the part still exists, not that every value arrived.
    form->takeRead(missing);
    return true;
}

Configured configure(const ZKTW::IDevice &part, RegisterForm *form, ProgJogTask *task, int axis, QString *refusal)
{
    // Only values the drive gave or the user chose.
    if (!readMissingServed(part, form))
        return Configured::Gone;
    QStringList missing;
    const QList<QPair<RegisterCell *, quint32>> words = form->words(&missing);
    // A shorter list means that some editor has no value, and then nothing is sent. If no editor
    // is named, the whole register range is reported instead.
    if (words.size() != int(ProgJogTask::paramRegisters().size())) {
        *refusal = RegisterForm::refusalText(missing.isEmpty() ? QStringList{QStringLiteral("Pn530-Pn536")} : missing);
        return Configured::Missing;
    }
    std::array<quint32, 6> v{};
    for (int i = 0; i < words.size(); ++i)
        v[size_t(i)] = words.at(i).second;
    // The task lives until the worker is done: its manager waits for it.
    bool gone = false;
    const int written = trialrun::runServed(
        part,
        [task, axis, v] {
            bool unknown = false;
            // The words stand in binding order, so v[0] is the mode, which writeConfig takes last.
            // The distance keeps int because its range goes far beyond 16 bits; the ranges of the
            // other spin boxes end at 10000 or lower, which ushort holds.
            if (task->writeConfig(axis, int(v[1]), ushort(v[2]), ushort(v[3]), ushort(v[4]), ushort(v[5]),
                                  ushort(v[0]), &unknown))
                return int(Configured::Written);
            return int(unknown ? Configured::Unknown : Configured::NotTaken);
        },
        int(Configured::Gone), &gone);
    return gone ? Configured::Gone : Configured(written);
}

QString unknownText(int axis)
{
    return QCoreApplication::translate("ProgramJogWin", "轴 %1: 驱动器未应答，程序JOG参数是否已写入未知！").arg(axis);
}

} // namespace progjog
