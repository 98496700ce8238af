#pragma once

#include "device/functions/IFunction.h"
#include "device/functions/IGantryConfigSource.h"

#include <QList>
#include <QMap>
#include <QPointer>

class PosCorModel;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMainWindow;
class QSpinBox;
class QTableWidget;
class QToolButton;
class RegisterCell;
class RegisterForm;

// "位置补偿": the gantry synchronisation parameters Pn6C0-Pn6CB of axis 0 on the left, bound to
// their register cells (read when the window opens and when the link comes up; an apply reads
// what is still missing first and writes only values the drive gave or the user chose), and
// the position compensation table on the right. The gantry page is
// disabled when the drive lacks any of its nine registers. The gantry synchronisation page of
// another family reaches readConfigBlock through IGantryConfigSource.
// GUI thread; the table transfers and readConfigBlock wait in it, the gantry read and apply run
// under the batch transfer's modal dialog.
class PosCorrectionFunc : public ZKTW::IFunction, public IGantryConfigSource
{
    Q_OBJECT
public:
    PosCorrectionFunc(int deviceIndex, QObject *app);
    ~PosCorrectionFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    bool readConfigBlock() override;
    std::function<bool()> configRead() const override;

    PosCorModel *model() const { return m_model; }
    QList<RegisterCell *> gantryCells() const { return m_cells; }
    RegisterForm *gantryForm() const { return m_gantry; }

    // The form.
    QGroupBox *groupBox_longmen = nullptr;
    QGroupBox *groupBox_posComp = nullptr;
    QGroupBox *groupBox = nullptr;
    QToolButton *toolButton_poscomp_0 = nullptr;
    QToolButton *toolButton_poscomp_1 = nullptr;
    QToolButton *toolButton_poscomp_2 = nullptr;
    QToolButton *toolButton_poscomp_3 = nullptr;
    QToolButton *toolButton_clear = nullptr;
    QToolButton *toolButton_lm_read = nullptr;
    QToolButton *toolButton_lm_write = nullptr;
    QSpinBox *spinBox = nullptr;
    QTableWidget *tableWidget = nullptr;
    QComboBox *comboBox_6c0 = nullptr;
    QComboBox *comboBox_6c1_0 = nullptr;
    QComboBox *comboBox_6c1_1 = nullptr;
    QSpinBox *spinBox_6c2 = nullptr;
    QSpinBox *spinBox_6c3 = nullptr;
    QSpinBox *spinBox_6c4 = nullptr;
    QSpinBox *spinBox_6c7 = nullptr;
    QSpinBox *spinBox_6c8 = nullptr;
    QSpinBox *spinBox_6c9 = nullptr;
    QSpinBox *spinBox_6cb = nullptr;
    QLabel *label_unit_6c2 = nullptr;
    QLabel *label_unit_6c3 = nullptr;
    QLabel *label_unit_6c4 = nullptr;
    QLabel *label_unit_6c7 = nullptr;
    QLabel *label_unit_6c8 = nullptr;
    QLabel *label_unit_6c9 = nullptr;
    QLabel *label_unit_6cb = nullptr;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override { Q_UNUSED(commuState) }
    void slot_appTimeout(int ms) override { Q_UNUSED(ms) }
    void slot_readConfig();
    void slot_writeConfig();
    void slot_ReadConfig();
    void slot_SetConfigEEPROM();
    void slot_SaveAsFile();
    void slot_LoadFromFile();
    void slot_clearTable();

private:
    void setupForm();
    void init_poscomp();
    void init_longmen();
    void updateIcons();
    void setTheme(const QString &theme);
    void bindSpinBox(RegisterCell *cell, QSpinBox *box, QLabel *unit);
    void fillOptions(RegisterCell *cell, QComboBox *combo, int start);

    QMainWindow *m_window = nullptr;
    RegisterCell *m_6c0 = nullptr;
    RegisterCell *m_6c1 = nullptr;
    QList<RegisterCell *> m_cells; // Pn6C0, 6C1, 6C2, 6C3, 6C4, 6C7, 6C8, 6C9, 6CB
    QList<std::pair<RegisterCell *, QSpinBox *>> m_spinCells;
    QAction *m_readTable = nullptr;
    QAction *m_writeTable = nullptr;
    QAction *m_saveTable = nullptr;
    QAction *m_loadTable = nullptr;
    QAction *m_clearTable = nullptr;
    QAction *m_readGantry = nullptr;
    QAction *m_applyGantry = nullptr;
    PosCorModel *m_model = nullptr;
    RegisterForm *m_gantry = nullptr; // the gantry page: filled from the drive, only read or edited fields written
    QMap<QString, QToolButton *> m_iconButtons;
};
