/*
 * Converts between a bus address and its axis, area and index, one group box for each direction.
 * Decoding goes through BusAddress::decode and encoding through EncodeVirtualAddr. Both use the
 * area box: its item data is the area code, its text the name shown in a decoded answer. The
 * constructor builds the widgets first, then fills the boxes, and only then measures the result
 * field and connects the slots by name.
 */
#include "functions/monitor/address/VirAddrTool.h"

#include "app/api/Theme.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/monitor/common/BusAddress.h"
#include "functions/monitor/common/RegAreaCombo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// Shown for every failure, in the source language on purpose.
const char kFailed[] = "计算失败！";

} // namespace

VirAddrTool::VirAddrTool(QWidget *parent) : QWidget(parent)
{
    setupUi();
    fillRegAreaCombo(comboBox_area);
    // The number 0 to 3 is kept as item data for the encoder, while the caption shows a letter:
    // axis 2 appears as C.
    for (int axis = 0; axis < 4; ++axis)
        comboBox_axis->addItem(tr("轴%1").arg(QChar(ushort('A' + axis))), axis);
    fitResultWidth();
    // Matches slots to widgets by object name: on_pushButton_2_clicked serves the clicked signal
    // of "pushButton_2". A widget renamed in setupUi without its slot would lose its click
    // handler.
    QMetaObject::connectSlotsByName(this);
}

void VirAddrTool::setupUi()
{
    setObjectName(QStringLiteral("VirAddrTool"));
    setWindowTitle(QStringLiteral("Form"));
    resize(1244, 657);
    auto *grid = new QGridLayout(this);

    groupBox = new QGroupBox(tr("虚拟地址解析"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *decodeRow = new QHBoxLayout(groupBox);
    lineEdit_viraddrhex = new QLineEdit(groupBox);
    lineEdit_viraddrhex->setObjectName(QStringLiteral("lineEdit_viraddrhex"));
    pushButton = new QPushButton(tr("生成"), groupBox);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    lineEdit_indexResult = new QLineEdit(groupBox);
    lineEdit_indexResult->setObjectName(QStringLiteral("lineEdit_indexResult"));
    decodeRow->addWidget(lineEdit_viraddrhex);
    decodeRow->addWidget(pushButton);
    decodeRow->addWidget(lineEdit_indexResult);
    grid->addWidget(groupBox, 0, 0);

    groupBox_2 = new QGroupBox(tr("虚拟地址生成"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *encodeRow = new QHBoxLayout(groupBox_2);
    comboBox_area = new QComboBox(groupBox_2);
    comboBox_area->setObjectName(QStringLiteral("comboBox_area"));
    comboBox_axis = new QComboBox(groupBox_2);
    comboBox_axis->setObjectName(QStringLiteral("comboBox_axis"));
    lineEdit_index = new QLineEdit(groupBox_2);
    lineEdit_index->setObjectName(QStringLiteral("lineEdit_index"));
    pushButton_2 = new QPushButton(tr("生成"), groupBox_2);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    lineEdit_viraddrResult = new QLineEdit(groupBox_2);
    lineEdit_viraddrResult->setObjectName(QStringLiteral("lineEdit_viraddrResult"));
    for (QWidget *w : {static_cast<QWidget *>(comboBox_area), static_cast<QWidget *>(comboBox_axis),
                       static_cast<QWidget *>(lineEdit_index), static_cast<QWidget *>(pushButton_2),
                       static_cast<QWidget *>(lineEdit_viraddrResult)})
        encodeRow->addWidget(w);
    grid->addWidget(groupBox_2, 1, 0);
    // The theme sheet sets no padding; the captions keep room to breathe.
    for (QPushButton *button : {pushButton, pushButton_2})
        button->setMinimumWidth(64);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
}

void VirAddrTool::setButtonStyle()
{
    const QString sheet = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QPushButton"), 12, 0);
    pushButton->setStyleSheet(sheet);
    pushButton_2->setStyleSheet(sheet);
    // The field is measured again because a theme change can also change its font.
    fitResultWidth();
}

void VirAddrTool::fitResultWidth()
{
    // The decoded address is read to its end (the index comes last): the field is as wide as
    // the longest answer, for the widest area name, in the font the theme gives it.
    ensurePolished();
    // A style sheet's font takes effect when the widget is polished; metrics taken earlier could
    // belong to another font.
    lineEdit_indexResult->ensurePolished();
    const QFontMetrics fm = lineEdit_indexResult->fontMetrics();
    // Starting from the failure text makes the field fit that message even when the area box is
    // empty.
    int widest = fm.horizontalAdvance(QString::fromUtf8(kFailed));
    for (int i = 0; i < comboBox_area->count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(resultText(3, comboBox_area->itemText(i), 0x1ffff)));
    // Frame, the edit's own text margins and the cursor.
    lineEdit_indexResult->setMinimumWidth(widest + 16);
}

// The three texts are filled in by one arg() call, so a percent sign inside an area name is not
// taken for a placeholder. Index 26 appears as 0x1a.
QString VirAddrTool::resultText(int axis, const QString &areaName, uint index)
{
    return tr("轴: %1 ;Area: %2 ;Index: 0x%3").arg(QString::number(axis), areaName, QString::number(index, 16));
}

// Blanks are dropped first, so "8000 7000" is read as 0x80007000; a 0x prefix is accepted too.
// Empty text, other characters or more than 32 bits fail the conversion, and decode is then not
// called.
void VirAddrTool::on_pushButton_clicked()
{
    QString text = lineEdit_viraddrhex->text();
    text.remove(QLatin1Char(' '));
    bool ok = false;
    const quint32 address = text.toUInt(&ok, 16);
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    if (!ok || !BusAddress::decode(address, axis, area, index)) {
        lineEdit_indexResult->setText(QString::fromUtf8(kFailed));
        return;
    }
    // A decoded area that has no item in the box still gives an answer, with an empty area name.
    const int item = comboBox_area->findData(int(area));
    const QString areaName = item >= 0 ? comboBox_area->itemText(item) : QString();
    lineEdit_indexResult->setText(resultText(axis, areaName, uint(index)));
}

// Blanks inside the index are not removed here, so "1 0" fails. The result is written with 0x and
// without padding, a form the decoding field accepts as it stands.
void VirAddrTool::on_pushButton_2_clicked()
{
    bool ok = false;
    const uint index = lineEdit_index->text().toUInt(&ok, 16);
    if (!ok) {
        lineEdit_viraddrResult->setText(QString::fromUtf8(kFailed));
        return;
    }
    const quint32 address = EncodeVirtualAddr(quint8(comboBox_axis->currentData().toInt()),
                                              comboBox_area->currentData().toInt(), index);
    lineEdit_viraddrResult->setText(QStringLiteral("0x%1").arg(address, 0, 16));
}
