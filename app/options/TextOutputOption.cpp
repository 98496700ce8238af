/*
 * Edits the font and line limit stored under the "output/" settings keys. The constructor builds
 * the controls and fills the family box; load() then copies the settings into them, and save()
 * writes them back. m_fontFamily and m_fontSize carry the loaded choice between the steps: load()
 * sets both before updatePointSizes() rebuilds the size box from them, and save() replaces them
 * with what the boxes show. Without an application or its settings, load() and save() do nothing.
 */
#include "app/options/TextOutputOption.h"

#include "app/api/IApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

TextOutputOption::TextOutputOption(ZKapi::IApplication *app, QObject *parent) : ZKapi::OptionPage(app, QStringLiteral("option/output"), parent)
{
    setupUi();
    // Kept in the same order as the box entries, so that load() can use a position in this list as
    // the box index.
    m_families = QFontDatabase().families();
    m_familyComboBox->addItems(m_families);
}

void TextOutputOption::setupUi()
{
    QWidget *w = widget();
    w->setObjectName(QStringLiteral("TextOutputOption"));
    w->resize(625, 308);
    w->setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(w);

    auto *groupBox = new QGroupBox(tr("字体"), w);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    // Family on its own line, the rest below: in one line the themes' wider boxes need more
    // than the dialog's smallest width gives a page.
    auto *row = new QGridLayout(groupBox);
    auto *label = new QLabel(tr("字体族:"), groupBox);
    label->setObjectName(QStringLiteral("label"));
    m_familyComboBox = new QComboBox(groupBox);
    m_familyComboBox->setObjectName(QStringLiteral("familyComboBox"));
    // Sized by the longest family name the row would not fit the dialog.
    m_familyComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_familyComboBox->setMinimumContentsLength(10);
    auto *label_2 = new QLabel(tr("大小:"), groupBox);
    label_2->setObjectName(QStringLiteral("label_2"));
    m_sizeComboBox = new QComboBox(groupBox);
    m_sizeComboBox->setObjectName(QStringLiteral("sizeComboBox"));
    auto *label_3 = new QLabel(tr("缩放:"), groupBox);
    label_3->setObjectName(QStringLiteral("label_3"));
    m_fontZoomSpinBox = new QSpinBox(groupBox);
    m_fontZoomSpinBox->setObjectName(QStringLiteral("fontZoomSpinBox"));
    // The range has to precede the value: a new QSpinBox ends at 99, so 100 set first would be cut
    // to 99. The same holds for the 5000 of the line limit below.
    m_fontZoomSpinBox->setRange(MinZoom, MaxZoom);
    m_fontZoomSpinBox->setSingleStep(10);
    m_fontZoomSpinBox->setValue(100);
    m_fontZoomSpinBox->setSuffix(tr("%"));
    m_antialiasCheckBox = new QCheckBox(tr("抗锯齿"), groupBox);
    m_antialiasCheckBox->setObjectName(QStringLiteral("antialiasCheckBox"));
    row->addWidget(label, 0, 0);
    // Spans columns 1 to 5. Column 5 holds no other control, so the stretch it gets below widens
    // this box alone.
    row->addWidget(m_familyComboBox, 0, 1, 1, 5);
    row->addWidget(label_2, 1, 0);
    row->addWidget(m_sizeComboBox, 1, 1);
    row->addWidget(label_3, 1, 2);
    row->addWidget(m_fontZoomSpinBox, 1, 3);
    row->addWidget(m_antialiasCheckBox, 1, 4);
    // Spare room goes to the family name, so names like "DejaVu Sans Mono" show whole.
    row->setColumnStretch(5, 1);
    layout->addWidget(groupBox);

    auto *groupBox_2 = new QGroupBox(tr("显示"), w);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *row2 = new QHBoxLayout(groupBox_2);
    auto *label_4 = new QLabel(tr("设置最大行数"), groupBox_2);
    label_4->setObjectName(QStringLiteral("label_4"));
    m_spinBoxOutputMaxLines = new QSpinBox(groupBox_2);
    m_spinBoxOutputMaxLines->setObjectName(QStringLiteral("spinBoxOutputMaxLines"));
    m_spinBoxOutputMaxLines->setRange(10, 9999999);
    m_spinBoxOutputMaxLines->setValue(5000);
    row2->addWidget(label_4);
    row2->addWidget(m_spinBoxOutputMaxLines);
    row2->addStretch(1);
    layout->addWidget(groupBox_2);
    layout->addStretch(1);
}

QString TextOutputOption::name() const
{
    return tr("事件日志");
}

QString TextOutputOption::fixedPitchFamily()
{
    // Only a family the font database calls fixed pitch will do: the system's fixed font or
    // fontconfig's "monospace" may be one with double-width glyphs ("Noto Sans Mono").
    QFontDatabase db;
    // QFontInfo gives the family really used after font matching, which can differ from the one
    // asked for; the fixed-pitch test has to look at that one.
    const QString system = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    if (db.isFixedPitch(system))
        return system;
    QFont font(QStringLiteral("monospace"));
    // Steers the matching towards a typewriter face where no family is called "monospace".
    font.setStyleHint(QFont::TypeWriter);
    const QString matched = QFontInfo(font).family();
    if (db.isFixedPitch(matched))
        return matched;
    const QStringList families = db.families();
    for (const QString &family : families) {
        if (db.isFixedPitch(family) && !db.isPrivateFamily(family))
            return family;
    }
    // Reached when no public family is fixed pitch; the matched family is then returned although
    // it failed the test.
    return matched;
}

// Takes the first entry not smaller than size, which is the nearest one upwards as long as the
// list ascends. With 10, 12, 14 a size of 13 gives index 2, while 20 exceeds them all and gives
// index 0, as does an empty list.
int TextOutputOption::sizeIndexFor(const QList<int> &sizes, int size)
{
    for (int i = 0; i < sizes.size(); ++i) {
        if (sizes.at(i) >= size)
            return i;
    }
    return 0;
}

void TextOutputOption::updatePointSizes()
{
    m_sizeComboBox->clear();
    QFontDatabase db;
    // Asks without a style first, then with the family's first style, and finally takes Qt's
    // standard sizes, so a family that reports no sizes still gets a filled box.
    QList<int> sizes = db.pointSizes(m_fontFamily, QString());
    if (sizes.isEmpty()) {
        const QStringList styles = db.styles(m_fontFamily);
        if (!styles.isEmpty())
            sizes = db.pointSizes(m_fontFamily, styles.first());
    }
    if (sizes.isEmpty())
        sizes = QFontDatabase::standardSizes();
    for (int size : qAsConst(sizes))
        m_sizeComboBox->addItem(QString::number(size));
    if (!sizes.isEmpty())
        m_sizeComboBox->setCurrentIndex(sizeIndexFor(sizes, m_fontSize));
}

void TextOutputOption::load()
{
    QSettings *s = app() ? app()->settings() : nullptr;
    if (!s)
        return;
    m_fontFamily = s->value(QStringLiteral("output/family"), QStringLiteral("Courier")).toString();
    m_fontSize = s->value(QStringLiteral("output/fontsize"), 12).toInt();
    const int zoom = s->value(QStringLiteral("output/fontzoom"), 100).toInt();
    m_antialiasCheckBox->setChecked(s->value(QStringLiteral("output/antialias"), true).toBool());
    // A family this system lacks ("Courier" on many Linux systems) would leave the box
    // empty and the next OK would store an empty family: show the fixed-pitch font instead.
    if (!m_families.contains(m_fontFamily))
        m_fontFamily = fixedPitchFamily();
    m_familyComboBox->setCurrentIndex(m_families.indexOf(m_fontFamily));
    // Reads m_fontFamily and m_fontSize, so it has to follow the replacement of a missing family
    // above.
    updatePointSizes();
    m_fontZoomSpinBox->setValue(zoom);
    // The spin box clamps what it is given: a stored 5 shows as 10, and the next save writes 10.
    m_spinBoxOutputMaxLines->setValue(s->value(QStringLiteral("output/maxlines"), 5000).toInt());
}

void TextOutputOption::save()
{
    QSettings *s = app() ? app()->settings() : nullptr;
    if (!s)
        return;
    // With nothing selected in the box the family from load() is kept; the test before writing
    // also keeps an empty name out of the settings.
    if (!m_familyComboBox->currentText().isEmpty())
        m_fontFamily = m_familyComboBox->currentText();
    // The size box is empty until load() has filled it; an empty box or a text that is no number
    // leaves m_fontSize as it was.
    if (m_sizeComboBox->count() > 0) {
        bool ok = false;
        const int size = m_sizeComboBox->currentText().toInt(&ok, 10);
        if (ok)
            m_fontSize = size;
    }
    if (!m_fontFamily.isEmpty())
        s->setValue(QStringLiteral("output/family"), m_fontFamily);
    s->setValue(QStringLiteral("output/fontsize"), m_fontSize);
    s->setValue(QStringLiteral("output/fontzoom"), qMax(m_fontZoomSpinBox->value(), MinZoom));
    s->setValue(QStringLiteral("output/antialias"), m_antialiasCheckBox->isChecked());
    s->setValue(QStringLiteral("output/maxlines"), m_spinBoxOutputMaxLines->value());
}
