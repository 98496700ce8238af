#pragma once

#include <QDialog>

class OscilloscopeModel;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

// The oscilloscope's display-setting dialog of one model. Edits take effect only through the
// apply button (or Return), which hands the whole setting to the model; any other close
// discards them. Thread: GUI thread.
class TraceFuncSetting : public QDialog
{
    Q_OBJECT
public:
    TraceFuncSetting(OscilloscopeModel *model, QWidget *parent);

    QPushButton *applyButton() const { return m_apply; }

public slots:
    void setupUI();
    void setupSetting();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildForm();

    OscilloscopeModel *m_model;
    bool m_wasActive = false;
    QWidget *m_form = nullptr;
    QSpinBox *m_refresh = nullptr;
    QSpinBox *m_savePoint = nullptr;
    QSpinBox *m_timeWindow = nullptr;
    QComboBox *m_axisType = nullptr;
    QComboBox *m_coordMode = nullptr;
    QComboBox *m_tipMode = nullptr;
    QCheckBox *m_timeMulti = nullptr;
    QCheckBox *m_freqMulti = nullptr;
    QCheckBox *m_legend = nullptr;
    QComboBox *m_zoomMode = nullptr;
    QSpinBox *m_autoZoom = nullptr;
    QCheckBox *m_stopZoom = nullptr;
    QSpinBox *m_zoomY = nullptr;
    QSpinBox *m_zoomX = nullptr;
    QCheckBox *m_isLog = nullptr;
    QSpinBox *m_fftWindow = nullptr;
    QPushButton *m_apply = nullptr;
};
