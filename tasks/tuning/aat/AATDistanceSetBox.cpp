/*
 * Builds the moving range editor and keeps its three views in step: the box in thousands of
 * pulses, the pulses and the motor turns. loadFromCell fills the box from the drive, and each
 * change of the box runs slot_setValueChanged, which recomputes the other two. settingValue gives
 * back the word to write, depending on whether the value still comes from the drive or was
 * entered.
 */
#include "tasks/tuning/aat/AATDistanceSetBox.h"

#include "device/widgets/FormFields.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/tuning/aat/AATTask.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

AATDistanceSetBox::AATDistanceSetBox(RegisterCell *pnF03, RegisterCell *distance, QWidget *parent)
    : CustomSettingBox(parent), m_distance(distance)
{
    setObjectName(QStringLiteral("AATDistanceSetBox"));
    setWindowTitle(tr("Form"));
    resize(572, 124);
    auto *row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *label = new QLabel(tr("执行可移动范围："), this);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 0, 0);
    m_spin = new QSpinBox(this);
    m_spin->setObjectName(QStringLiteral("spinBox_setValue"));
    m_spin->setMinimumHeight(30);
    m_spin->setRange(-kLimit, kLimit);
    grid->addWidget(m_spin, 1, 0);
    // The drive's range is shown as it is (outside the box's range too) and goes back unless edited.
    m_fields = new FormFields(this);
    m_fields->add(m_spin, label->text());
    auto *times = new QLabel(tr("x 1000 = "), this);
    times->setObjectName(QStringLiteral("label_2"));
    grid->addWidget(times, 1, 1);
    const auto lineEdit = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(true);
        edit->setMinimumHeight(30);
        edit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        return edit;
    };
    m_pulses = lineEdit("lineEdit_setValue");
    grid->addWidget(m_pulses, 1, 2);
    auto *units = new QLabel(tr("[reference units]"), this);
    units->setObjectName(QStringLiteral("label_3"));
    grid->addWidget(units, 1, 3);
    auto *range = new QLabel(tr("(-99990 - 99990)"), this);
    range->setObjectName(QStringLiteral("label_4"));
    grid->addWidget(range, 2, 0);
    m_resolution = new QLabel(this);
    m_resolution->setObjectName(QStringLiteral("label_pulseRev"));
    grid->addWidget(m_resolution, 3, 0);
    m_rotation = lineEdit("lineEdit_setRotation");
    grid->addWidget(m_rotation, 3, 2);
    auto *turns = new QLabel(tr("[Rotation]"), this);
    turns->setObjectName(QStringLiteral("label_RotationUnit"));
    grid->addWidget(turns, 3, 3);
    row->addLayout(grid, 2);
    row->addStretch(7);

    // A missing PnF03 cell counts as exponent 0, which is 1 pulse per turn, so the division in the
    // slot never meets a zero. PnF03 = 20 gives 1048576.
    m_pulsesPerRev = AATTask::pulsesPerRev(pnF03 ? pnF03->getRegValue(0) : 0u);
    m_resolution->setText(tr("编码器分辨率 :%1 [pulse/rev]").arg(quint64(m_pulsesPerRev)));
    // The slot writes into the pulse and turn fields, so both must exist before it is connected.
    connect(m_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &AATDistanceSetBox::slot_setValueChanged);
}

void AATDistanceSetBox::loadFromCell()
{
    // Loading is asking for the drive's value: it replaces an entry.
    m_fields->forget(m_spin, true);
    if (m_distance)
        m_fields->fill(m_spin, m_distance->getRegValue(0), qint64(m_distance->getRegDouble(0)));
    else
        m_spin->setValue(0);
    // Called directly because QSpinBox emits valueChanged only when its number changes; loading
    // the number already shown would otherwise leave the two fields empty or stale.
    slot_setValueChanged(m_spin->value());
}

quint32 AATDistanceSetBox::settingValue()
{
    // The box cannot hold a number beyond 99990, so an unedited word such as 120000 is returned
    // from the stored drive value and not from the box.
    if (m_fields->origin(m_spin) == FormFields::FromDrive)
        return *m_fields->value(m_spin);
    return quint32(FunStoreInt(m_spin->value(), 32));
}

void AATDistanceSetBox::slot_setValueChanged(int value)
{
    // Widened before the multiplication, as an int overflows from 2147484 on. An entry of 500
    // gives 500000 pulses, which at 1048576 per turn shows as 0.48.
    m_distancePulses = double(qint64(value) * 1000);
    m_revolutions = m_distancePulses / m_pulsesPerRev;
    m_pulses->setText(QString::number(qint64(m_distancePulses)));
    m_rotation->setText(QString::number(m_revolutions, 'f', 2));
}
