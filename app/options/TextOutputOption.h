#pragma once

#include "app/api/OptionPage.h"

#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QSpinBox;

// Options page of the event log: font, zoom, anti-aliasing, line limit.
class TextOutputOption : public ZKapi::OptionPage
{
    Q_OBJECT
public:
    // The event log's font zoom in percent, as the page offers it.
    static constexpr int MinZoom = 10;
    static constexpr int MaxZoom = 1000;

    TextOutputOption(ZKapi::IApplication *app, QObject *parent = nullptr);

    QString name() const override;
    void save() override;
    void load() override;

    // Position of the first size not below size; the first entry when all are smaller.
    static int sizeIndexFor(const QList<int> &sizes, int size);
    // The system's fixed-pitch family: what the page shows for a family the system lacks.
    static QString fixedPitchFamily();

private:
    void setupUi();
    void updatePointSizes();

    int m_fontSize = 12;
    QString m_fontFamily;
    QStringList m_families;
    QComboBox *m_familyComboBox = nullptr;
    QComboBox *m_sizeComboBox = nullptr;
    QSpinBox *m_fontZoomSpinBox = nullptr;
    QCheckBox *m_antialiasCheckBox = nullptr;
    QSpinBox *m_spinBoxOutputMaxLines = nullptr;
};
