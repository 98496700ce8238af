/*
 * Builds the motor parameter editor's widgets and layouts in code. setupUi creates them from the
 * outside in, names them and stores them in members, then calls retranslateUi, which alone sets
 * the visible texts. The parameter tree fills the left column; the right one stacks the state,
 * axis, file and transfer groups above the cancel button. No signals are connected here, so
 * behaviour is up to the owner of the form. Widgets belong to their Qt parents and go with the
 * form.
 */
#include "functions/download/motor/MotorParamEditorForm.h"

#include "functions/download/motor/MotorParamTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Hands back the same pointer with its own type, so creating, naming and storing a widget fit in
// one expression. The object name is what findChild and style sheets select by.
template <class T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton *button(QWidget *parent, const char *name)
{
    QPushButton *b = named(new QPushButton(parent), name);
    // A minimum only: a longer translated text can still widen the button.
    b->setMinimumSize(100, 30);
    return b;
}

QLabel *stateLabel(QWidget *parent, const char *name)
{
    QLabel *l = named(new QLabel(parent), name);
    l->setMinimumSize(170, 50);
    // The transparent border keeps its 5 px reserved, so giving it a colour later does not shift
    // the text.
    l->setStyleSheet(QStringLiteral("border:5px solid transparent;"));
    return l;
}

} // namespace

// Call it once per form: a second call would overwrite the member pointers, and a widget accepts
// only one top layout.
void MotorParamEditorForm::setupUi(QWidget *form)
{
    // A name the caller has already set is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("MotorParamEditorFunc"));
    form->resize(957, 736);

    gridLayout_4 = named(new QGridLayout(form), "gridLayout_4");
    widget = named(new QWidget(form), "widget");
    verticalLayout_4 = named(new QVBoxLayout(widget), "verticalLayout_4");
    // Only the top margin is cleared; the other three keep the values the style gave them.
    QMargins margins = verticalLayout_4->contentsMargins();
    margins.setTop(0);
    verticalLayout_4->setContentsMargins(margins);
    treeWidget = named(new LineQTreeWidget(widget), "treeWidget");
    // Must match the four header labels set in retranslateUi.
    treeWidget->setColumnCount(4);
    verticalLayout_4->addWidget(treeWidget);
    gridLayout_4->addWidget(widget, 0, 0);
    // Only the tree's column stretches, so extra window width goes to the parameters and not to
    // the controls on the right.
    gridLayout_4->setColumnStretch(0, 1);

    // Has no parent until addLayout near the end puts it into the form's layout. The groups placed
    // in it are therefore given the form as parent directly.
    gridLayout_2 = named(new QGridLayout(), "gridLayout_2");

    groupBox_3 = named(new QGroupBox(form), "groupBox_3");
    gridLayout_3 = named(new QGridLayout(groupBox_3), "gridLayout_3");
    label_state_editor = stateLabel(groupBox_3, "label_state_editor");
    gridLayout_3->addWidget(label_state_editor, 0, 0);
    // Takes the spare width of the row, which keeps the state labels at the left edge.
    gridLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    label_state_filepath = stateLabel(groupBox_3, "label_state_filepath");
    gridLayout_3->addWidget(label_state_filepath, 1, 0);
    gridLayout_2->addWidget(groupBox_3, 0, 0, 1, 2);

    groupBox = named(new QGroupBox(form), "groupBox");
    horizontalLayout = named(new QHBoxLayout(groupBox), "horizontalLayout");
    checkBox_axis_1 = named(new QCheckBox(groupBox), "checkBox_axis_1");
    checkBox_axis_2 = named(new QCheckBox(groupBox), "checkBox_axis_2");
    checkBox_axis_3 = named(new QCheckBox(groupBox), "checkBox_axis_3");
    checkBox_axis_4 = named(new QCheckBox(groupBox), "checkBox_axis_4");
    checkBox_axis_2->setMinimumHeight(30);
    // The order of this list is the order on screen, axis A leftmost.
    for (QCheckBox *b : {checkBox_axis_1, checkBox_axis_2, checkBox_axis_3, checkBox_axis_4})
        horizontalLayout->addWidget(b);
    gridLayout_2->addWidget(groupBox, 1, 0, 1, 2);

    groupBox_2 = named(new QGroupBox(form), "groupBox_2");
    gridLayout = named(new QGridLayout(groupBox_2), "gridLayout");
    label_2 = named(new QLabel(groupBox_2), "label_2");
    gridLayout->addWidget(label_2, 0, 0);
    checkBox_lib_zevo = named(new QCheckBox(groupBox_2), "checkBox_lib_zevo");
    gridLayout->addWidget(checkBox_lib_zevo, 0, 1);
    checkBox_lib_custom = named(new QCheckBox(groupBox_2), "checkBox_lib_custom");
    checkBox_lib_custom->setMinimumHeight(30);
    gridLayout->addWidget(checkBox_lib_custom, 0, 2);
    label_file = named(new QLabel(groupBox_2), "label_file");
    gridLayout->addWidget(label_file, 1, 0);
    comboBox_fileChoose = named(new QComboBox(groupBox_2), "comboBox_fileChoose");
    comboBox_fileChoose->setMinimumHeight(30);
    // Spans two columns, so the file box is as wide as the two library check boxes above it
    // together.
    gridLayout->addWidget(comboBox_fileChoose, 1, 1, 1, 2);
    horizontalLayout_2 = named(new QHBoxLayout(), "horizontalLayout_2");
    pushButton_open_editor = button(groupBox_2, "pushButton_open_editor");
    pushButton_saveas = button(groupBox_2, "pushButton_saveas");
    horizontalLayout_2->addWidget(pushButton_open_editor);
    horizontalLayout_2->addWidget(pushButton_saveas);
    gridLayout->addLayout(horizontalLayout_2, 2, 0, 1, 3);
    gridLayout_2->addWidget(groupBox_2, 2, 0, 1, 2);

    groupBox_4 = named(new QGroupBox(form), "groupBox_4");
    gridLayout_6 = named(new QGridLayout(groupBox_4), "gridLayout_6");
    gridLayout_5 = named(new QGridLayout(), "gridLayout_5");
    pushButton_readFromServo = button(groupBox_4, "pushButton_readFromServo");
    pushButton_writeToServo = button(groupBox_4, "pushButton_writeToServo");
    pushButton_savePrm = button(groupBox_4, "pushButton_savePrm");
    gridLayout_5->addWidget(pushButton_readFromServo, 0, 0);
    gridLayout_5->addWidget(pushButton_writeToServo, 0, 1);
    gridLayout_5->addWidget(pushButton_savePrm, 1, 0);
    gridLayout_6->addLayout(gridLayout_5, 0, 0);
    progressBar_dlState = named(new QProgressBar(groupBox_4), "progressBar_dlState");
    progressBar_dlState->setMinimumHeight(30);
    progressBar_dlState->setAlignment(Qt::AlignCenter);
    progressBar_dlState->setTextVisible(true);
    // A new progress bar starts below its minimum and shows no text; setting 0 makes it read 0%
    // from the start.
    progressBar_dlState->setValue(0);
    gridLayout_6->addWidget(progressBar_dlState, 1, 0);
    gridLayout_2->addWidget(groupBox_4, 3, 0, 1, 2);

    // The expanding spacer beside the cancel button pushes it to the right edge.
    gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 0);
    pushButton_canncel = button(form, "pushButton_canncel");
    gridLayout_2->addWidget(pushButton_canncel, 4, 1);
    // Takes the spare height below the last row, so the groups stay packed at the top when the
    // window grows.
    gridLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
    gridLayout_4->addLayout(gridLayout_2, 0, 1);

    // Has to come last, as it writes to widgets created throughout this method.
    retranslateUi(form);
}

void MotorParamEditorForm::retranslateUi(QWidget *form)
{
    // Looks texts up under the context "MotorParamEditorFunc", which must match the one in the
    // translation files; a text without a translation comes back unchanged. As this method only
    // sets texts, it can be called again after a language change.
    auto tr = [](const char *text) { return QCoreApplication::translate("MotorParamEditorFunc", text); };
    form->setWindowTitle(tr("Form"));
    treeWidget->setHeaderLabels({tr("名称"), tr("值"), tr("单位"), tr("说明")});
    groupBox_3->setTitle(tr("状态"));
    label_state_editor->setText(tr("编辑状态"));
    label_state_filepath->setText(tr("操作文件地址"));
    groupBox->setTitle(tr("目标轴选择"));
    checkBox_axis_1->setText(tr("轴A"));
    checkBox_axis_2->setText(tr("轴B"));
    checkBox_axis_3->setText(tr("轴C"));
    checkBox_axis_4->setText(tr("轴D"));
    groupBox_2->setTitle(tr("ini电机参数文件选择"));
    label_2->setText(tr("库选择："));
    checkBox_lib_zevo->setText(tr("ZEVO"));
    checkBox_lib_custom->setText(tr("自定义"));
    label_file->setText(tr("文件："));
    pushButton_open_editor->setText(tr("打开文件"));
    pushButton_saveas->setText(tr("另存为"));
    groupBox_4->setTitle(tr("电机参数烧写&读取"));
    pushButton_readFromServo->setText(tr("从伺服读取"));
    pushButton_writeToServo->setText(tr("载入伺服"));
    pushButton_savePrm->setText(tr("从伺服读取prm文件"));
    pushButton_canncel->setText(tr("取消编辑"));
}
