/*
 * Holds the pointers through which MotorParamEditorFunc reaches its widgets: it calls setupUi
 * first, then connects, groups and styles them itself. The struct has no destructor, so deleting
 * it frees no widget; the editor deletes the root widget separately.
 */
#pragma once

class LineQTreeWidget;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The motor parameter editor's form: the tree on the left, the state, axis, library and
// transfer groups on the right. Widgets carry the object names below. GUI thread.
struct MotorParamEditorForm
{
    QGridLayout *gridLayout_4 = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    LineQTreeWidget *treeWidget = nullptr;
    QGridLayout *gridLayout_2 = nullptr;

    QGroupBox *groupBox_3 = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QLabel *label_state_editor = nullptr;
    QLabel *label_state_filepath = nullptr;

    QGroupBox *groupBox = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    // Position gives the axis index: checkBox_axis_3 has id 2, so a write uses mask 1u << 2 = 4.
    QCheckBox *checkBox_axis_1 = nullptr;
    QCheckBox *checkBox_axis_2 = nullptr;
    QCheckBox *checkBox_axis_3 = nullptr;
    QCheckBox *checkBox_axis_4 = nullptr;

    QGroupBox *groupBox_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_2 = nullptr;
    QCheckBox *checkBox_lib_zevo = nullptr;
    QCheckBox *checkBox_lib_custom = nullptr;
    QLabel *label_file = nullptr;
    // Lists base names, cut at the first dot: motor.v2.ini shows as motor.
    QComboBox *comboBox_fileChoose = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pushButton_open_editor = nullptr;
    QPushButton *pushButton_saveas = nullptr;

    QGroupBox *groupBox_4 = nullptr;
    QGridLayout *gridLayout_6 = nullptr;
    QGridLayout *gridLayout_5 = nullptr;
    QPushButton *pushButton_readFromServo = nullptr;
    QPushButton *pushButton_writeToServo = nullptr;
    QPushButton *pushButton_savePrm = nullptr;
    // After a failed transfer, later state reports leave it unchanged until another job starts.
    QProgressBar *progressBar_dlState = nullptr;

    QPushButton *pushButton_canncel = nullptr;

    // Must set the widget pointers, since the editor's constructor dereferences them unchecked
    // right afterwards.
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};
