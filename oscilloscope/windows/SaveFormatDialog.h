#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

// Asks whether a wave is saved as a recording (.zkosc, the default) or exported as CSV. Its
// texts stay as they are in every language. GUI thread.
class SaveFormatDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SaveFormatDialog(QWidget *parent = nullptr);

    // True when "csv 格式" is chosen.
    bool csvChosen() const;

    QRadioButton *recordingButton() const { return m_recording; }
    QRadioButton *csvButton() const { return m_csv; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QRadioButton *m_recording = nullptr;
    QRadioButton *m_csv = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
