#pragma once

#include "app/api/IOption.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace ZKapi {
class IApplication;
}

// Options page of the event log: font, zoom, anti-aliasing, line limit.
class TextOutputOption : public ZKapi::IOption
{
    Q_OBJECT
public:
    TextOutputOption(ZKapi::IApplication *app, QObject *parent = nullptr);
    ~TextOutputOption() override;

    QWidget *widget() override;
    QString name() const override;
    QIcon icon() const override { return QIcon(); }
    QString mimeType() const override { return QStringLiteral("option/output"); }
    void save() override;
    void load() override;

    // Position of the first size not below size; the first entry when all are smaller.
    static int sizeIndexFor(const QList<int> &sizes, int size);

private:
    void setupUi();
    void updatePointSizes();

    int m_fontSize = 12;
    QString m_fontFamily;
    QStringList m_families;
    ZKapi::IApplication *m_app;
    QPointer<QWidget> m_widget;
    QComboBox *m_familyComboBox = nullptr;
    QComboBox *m_sizeComboBox = nullptr;
    QSpinBox *m_fontZoomSpinBox = nullptr;
    QCheckBox *m_antialiasCheckBox = nullptr;
    QSpinBox *m_spinBoxOutputMaxLines = nullptr;
};
