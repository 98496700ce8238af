#include "functions/jog/trial/ProgJogEditors.h"

#include "device/widgets/RegisterForm.h"
#include "devicelib/registers/RegisterCell.h"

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
} // namespace

S_LangText modeText(int value)
{
    S_LangText t;
    if (value < 0 || value >= kModeCount)
        return t;
    const QString key = QStringLiteral("chinese");
    t.names.insert(key, QString::fromUtf8(kModes[value]));
    t.marks.insert(key, QString());
    return t;
}

QString modeItemText(int value)
{
    return QStringLiteral("%1|%2").arg(QString::number(value, 16).toUpper(), modeText(value).getName());
}

void fillModes(QComboBox *combo)
{
    for (int v = 0; v < kModeCount; ++v)
        combo->addItem(modeItemText(v), v);
}

void setRanges(const Editors &e)
{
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
    if (cells.size() != editors.size() || cells.contains(nullptr))
        return;
    for (int i = 0; i < editors.size(); ++i)
        form->bind(editors.at(i), cells.at(i), cells.at(i)->regDef().Names.getName());
}

bool formValues(RegisterForm *form, int waitMs, std::array<quint32, 6> *out, QString *refusal)
{
    form->readMissing(waitMs);
    QStringList missing;
    const QList<QPair<RegisterCell *, quint32>> words = form->words(&missing);
    if (words.size() != int(out->size())) {
        *refusal = RegisterForm::refusalText(missing.isEmpty() ? QStringList{QStringLiteral("Pn530-Pn536")} : missing);
        return false;
    }
    for (int i = 0; i < words.size(); ++i)
        (*out)[size_t(i)] = words.at(i).second;
    return true;
}

} // namespace progjog
