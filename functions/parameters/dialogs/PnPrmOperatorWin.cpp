/*
 * Builds a dialog with a control box above a tree and turns its two write buttons into one signal.
 * The flag of signal_fileWrite names the target: false for RAM, true for EEPROM. The writing
 * itself is left to whoever receives the signal, and the check box and the tree get neither
 * connection nor model here.
 */
#include "functions/parameters/dialogs/PnPrmOperatorWin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>
#include <QVBoxLayout>

PnPrmOperatorWin::PnPrmOperatorWin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PnPrmOperatorWin"));
    resize(922, 643);
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *box = new QGroupBox(tr("操作台"), this);
    box->setObjectName(QStringLiteral("groupBox_4"));
    // The Maximum vertical policy keeps the box at its hint, leaving spare height to the tree.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *grid = new QGridLayout(box);
    grid->setObjectName(QStringLiteral("gridLayout"));
    checkBox_onlyDifVisable = new QCheckBox(tr("只显示不同项"), box);
    checkBox_onlyDifVisable->setObjectName(QStringLiteral("checkBox_onlyDifVisable"));
    auto button = [box](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, box);
        b->setObjectName(name);
        b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        b->setMinimumSize(100, 30);
        return b;
    };
    pushButton_writeRAM = button(QStringLiteral("pushButton_writeRAM"), tr("写入RAM"));
    pushButton_writeEEPROM = button(QStringLiteral("pushButton_writeEEPROM"), tr("写入EEPROM"));
    grid->addWidget(checkBox_onlyDifVisable, 0, 0);
    grid->addWidget(pushButton_writeRAM, 0, 1);
    grid->addWidget(pushButton_writeEEPROM, 0, 2);
    // The expanding spacer takes the spare width, so the controls stay together at the start of
    // the row.
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    layout->addWidget(box);
    m_treeView = new QTreeView(this);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    layout->addWidget(m_treeView);

    // Hidden but still connected, so showing it again is enough to offer the RAM write.
    pushButton_writeRAM->hide();
    connect(pushButton_writeRAM, &QPushButton::clicked, this, [this] { emit signal_fileWrite(false); });
    connect(pushButton_writeEEPROM, &QPushButton::clicked, this, [this] { emit signal_fileWrite(true); });
}
