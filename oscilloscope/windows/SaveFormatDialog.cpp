/*
 * Builds a modal choice between two formats and reports afterwards which one is checked. The
 * buttons only end the dialog, so a caller must see Accepted before it uses csvChosen.
 */
#include "oscilloscope/windows/SaveFormatDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SaveFormatDialog::SaveFormatDialog(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("选择保存格式"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请选择保存格式:"), this));
    m_recording = new QRadioButton(QStringLiteral("zkosc 格式"), this);
    // Radio buttons with the same parent exclude each other in Qt, so one is checked at a time and
    // csvChosen needs to ask only this one.
    m_csv = new QRadioButton(QStringLiteral("csv 格式"), this);
    m_recording->setChecked(true);
    layout->addWidget(m_recording);
    layout->addWidget(m_csv);
    auto *buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool SaveFormatDialog::csvChosen() const
{
    return m_csv->isChecked();
}
