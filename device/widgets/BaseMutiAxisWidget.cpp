/*
 * Shows one panel per axis side by side and lets a row of buttons pick a single axis or all of
 * them. The constructor builds the form, wraps each panel in a titled pane and ties the buttons to
 * slot_axisChooseChanged(), which switches the panes' visibility and announces the choice. Panes
 * and titles are indexed by axis from 0, whereas m_buttons starts with the show-all button, so
 * axis i has button i + 1. The index -1 stands for all axes. setTheme() recolours buttons and
 * titles and can be called again at any time.
 */
#include "device/widgets/BaseMutiAxisWidget.h"

#include "app/api/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Look of the buttons until the first setTheme() replaces it.
const char kInitialButtonSheet[] = "QPushButton {\n    background-color:#a9b3b0;\n    font-size: 16px;\n"
                                   "    padding: 10px;\n    border-radius: 5px;\n    border: none;\n}\n\n"
                                   "QPushButton:checked{\n    background-color:#579ed3;\n}";

QPushButton *formButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumSize(100, 35);
    // Checkable, so the exclusive button group can keep the chosen one marked.
    b->setCheckable(true);
    b->setStyleSheet(QString::fromLatin1(kInitialButtonSheet));
    return b;
}

} // namespace

BaseMutiAxisWidget::BaseMutiAxisWidget(QObject *owner, const QList<QWidget *> &axisPanels, bool hideShowAll,
                                       QWidget *parent)
    : QWidget(parent), m_owner(owner), m_panels(axisPanels)
{
    // Comes first: the rest of the constructor uses the buttons, the check box and the layout it
    // creates.
    setupForm();
    initAxisColors();

    m_outer = new QSplitter(Qt::Vertical);
    m_inner = new QSplitter(Qt::Horizontal);
    for (int i = 0; i < m_panels.size(); ++i) {
        auto *pane = new QWidget;
        auto *layout = new QVBoxLayout(pane);
        layout->setContentsMargins(9, 9, 9, 9);
        layout->setSpacing(0);
        auto *title = new QLabel(axisTitle(i));
        QFont font = title->font();
        font.setPointSize(12);
        title->setFont(font);
        title->setAlignment(Qt::AlignCenter);
        title->setMinimumHeight(30);
        title->setMaximumHeight(30);
        title->setMaximumWidth(100);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(title, 0);
        layout->addWidget(line, 1);
        // A null panel still gets a pane and a title, which keeps the later panes' indexes equal
        // to their axis numbers.
        if (QWidget *panel = m_panels.at(i))
            layout->addWidget(panel);
        m_titles.append(title);
        m_panes.append(pane);
        m_inner->addWidget(pane);
    }
    m_outer->addWidget(m_inner);
    verticalLayout_2->addWidget(m_outer);

    // Has no parent, so the destructor deletes it.
    m_group = new QButtonGroup;
    // A group cannot hold the id -1 (it means "assign one"): show-all is told apart by itself.
    m_group->addButton(pushButton_all);
    m_group->addButton(pushButton_axis0, 0);
    m_group->addButton(pushButton_axis1, 1);
    m_group->addButton(pushButton_axis2, 2);
    m_group->addButton(pushButton_axis3, 3);
    // The order matters: the visibility loop below reaches the button of axis i at i + 1.
    m_buttons = {pushButton_all, pushButton_axis0, pushButton_axis1, pushButton_axis2, pushButton_axis3};
    for (QPushButton *b : qAsConst(m_buttons))
        b->setCheckable(true);
    pushButton_all->setChecked(true);
    // buttonClicked follows clicks, not setChecked(), so the setChecked() calls in this
    // constructor do not run the slot. The show-all button got an automatic negative id other than
    // -1, hence the comparison by pointer.
    connect(m_group, qOverload<QAbstractButton *>(&QButtonGroup::buttonClicked), this, [this](QAbstractButton *button) {
        slot_axisChooseChanged(button == pushButton_all ? -1 : m_group->id(button));
    });

    if (!m_owner)
        checkBox->hide();

    const int n = m_panels.size();
    // Three panels show the buttons A, B and C; a single one shows no axis button, as there is
    // nothing to choose between. With more than four panels this is skipped, so hideShowAll has no
    // effect and all the buttons stay.
    if (n <= 4) {
        pushButton_all->setVisible(!hideShowAll);
        for (int i = 0; i < 4; ++i)
            m_buttons.at(i + 1)->setVisible(n >= 2 && i < n);
    }

    if (n != 0) {
        // Starts with axis 0 alone, matching the button checked at the end.
        for (int i = 0; i < m_panes.size(); ++i)
            m_panes.at(i)->setVisible(i == 0);
        emit signal_axisChanged(0);
    }
    // The group is exclusive, so this also unchecks the show-all button checked above.
    pushButton_axis0->setChecked(true);
}

BaseMutiAxisWidget::~BaseMutiAxisWidget()
{
    // The widget takes over the owner passed to it. It goes first, while panes and buttons still
    // exist; the panes follow with the QWidget base.
    delete m_owner;
    delete m_group;
    // A deleted button leaves its parent's child list, so the base class does not delete it a
    // second time.
    for (QPushButton *b : qAsConst(m_buttons))
        delete b;
}

void BaseMutiAxisWidget::setupForm()
{
    setObjectName(QStringLiteral("BaseMutiAxisWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(1281, 699);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(3);
    verticalLayout->setContentsMargins(1, 5, 1, 1);
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);

    checkBox = new QCheckBox(tr("轴共用窗口"), this);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    QFont font = checkBox->font();
    font.setPointSize(12);
    checkBox->setFont(font);
    checkBox->setMinimumSize(100, 35);
    horizontalLayout->addWidget(checkBox);

    pushButton_all = formButton(this, "pushButton_all", tr("显示全部轴"));
    pushButton_axis0 = formButton(this, "pushButton_axis0", tr("轴A"));
    pushButton_axis1 = formButton(this, "pushButton_axis1", tr("轴B"));
    pushButton_axis2 = formButton(this, "pushButton_axis2", tr("轴C"));
    pushButton_axis3 = formButton(this, "pushButton_axis3", tr("轴D"));
    for (QPushButton *b : {pushButton_all, pushButton_axis0, pushButton_axis1, pushButton_axis2, pushButton_axis3})
        horizontalLayout->addWidget(b);
    // Takes up the spare width and keeps the buttons to the left.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    verticalLayout_2 = new QVBoxLayout;
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout->addLayout(horizontalLayout);
    // The stretch gives spare height to the panes; this layout stays empty until the constructor
    // adds the splitter.
    verticalLayout->addLayout(verticalLayout_2, 1);
}

void BaseMutiAxisWidget::initAxisColors()
{
    // One colour per axis, 0 to 3, under each theme name; axisColor() reads them by that position.
    m_colors.insert(QStringLiteral("Normal"), {"#f0e9dd", "#e0f0dd", "#ddeef0", "#deddf0"});
    m_colors.insert(QStringLiteral("Light"), {"#c8bdb0", "#c1c8b0", "#b0c8c6", "#b0b4c8"});
    m_colors.insert(QStringLiteral("Dark"), {"#625444", "#5a6244", "#44625f", "#444962"});
}

QString BaseMutiAxisWidget::axisTitle(int axis)
{
    static const char *const kLetters[] = {"A", "B", "C", "D"};
    // Axis 2 gives the title ending in C; from axis 4 on there is no letter and the bare word is
    // returned.
    if (axis >= 0 && axis < 4)
        return tr("轴") + QLatin1String(kLetters[axis]);
    return tr("轴");
}

QString BaseMutiAxisWidget::axisColor(const QString &theme, int axis) const
{
    const auto it = m_colors.constFind(theme);
    // An unknown theme or an axis past the fourth falls back to white instead of reading outside
    // the list.
    if (it == m_colors.cend() || axis < 0 || axis >= it->size())
        return QStringLiteral("white");
    return it->at(axis);
}

void BaseMutiAxisWidget::slot_axisChooseChanged(int index)
{
    // A negative index shows all panes, one beyond the last hides them all. The buttons' checked
    // state is not touched, so a direct call leaves the marked button as it was.
    for (int i = 0; i < m_panes.size(); ++i)
        m_panes.at(i)->setVisible(index < 0 || i == index);
    emit signal_axisChanged(index);
}

void BaseMutiAxisWidget::setTheme(const QString &theme)
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons.at(i)->setStyleSheet(themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 16, 5));
        // Buttons and titles merely share the counter. With two panels, i = 0 styles the show-all
        // button and title A, i = 1 the button of axis A and title B, and i = 2 to 4 buttons
        // alone.
        if (i < m_titles.size())
            m_titles.at(i)->setStyleSheet(QStringLiteral("QLabel {         background: %1;        font-size: 16px;"
                                                         "        padding: 5px;        border-radius: 5px;}")
                                              .arg(axisColor(theme, i)));
    }
}
