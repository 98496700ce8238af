/*
 * Builds a modal dialog that pairs each list row with a settings page and shows one page at a
 * time. m_optionMap ties a row to its page, and currentPage() reads it for loading, saving and
 * reporting the selection. Selecting a row reloads its page from the settings before showing it,
 * so OK and Apply have just the selected page to write. They save first and then emit applyOption,
 * which the manager answers by reading the stored values. Pages are added before execOption()
 * picks one and blocks until the dialog closes.
 */
#include "app/options/OptionsWidget.h"

#include "app/api/IOption.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

OptionsWidget::OptionsWidget(ZKapi::IApplication *app, QWidget *parent) : QDialog(parent), m_app(app)
{
    // Creates the list and the button box that the two connects below need as senders.
    setupUi();
    connect(m_listWidget, &QListWidget::itemSelectionChanged, this, &OptionsWidget::itemSelectionChanged);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &OptionsWidget::clicked);
}

void OptionsWidget::setupUi()
{
    setObjectName(QStringLiteral("OptionsWidget"));
    resize(602, 304);
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Options"));

    auto *horizontalLayout_2 = new QHBoxLayout(this);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));

    m_listWidget = new QListWidget(this);
    m_listWidget->setObjectName(QStringLiteral("listWidget"));
    m_listWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_listWidget->setMinimumWidth(100);
    m_listWidget->setMaximumWidth(150);
    horizontalLayout_2->addWidget(m_listWidget);

    auto *verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout_2->addLayout(verticalLayout, 1);

    m_infoLabel = new QLabel(this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setFrameShape(QFrame::Panel);
    m_infoLabel->setFrameShadow(QFrame::Sunken);
    m_infoLabel->setLineWidth(1);
    m_infoLabel->setAlignment(Qt::AlignCenter);
    m_infoLabel->setMargin(2);
    verticalLayout->addWidget(m_infoLabel);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidgetResizable(true);
    // The page's own controls take the focus; the frame around them would be a Tab stop that shows nothing.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // Has no parent at first; setWidget() below hands it to the scroll area. Because that area is
    // widget-resizable, the geometry set here is just a start and the content then follows the
    // viewport.
    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(QRect(0, 0, 424, 217));
    auto *verticalLayout_2 = new QVBoxLayout(contents);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    m_stackedWidget = new QStackedWidget(contents);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    m_stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    verticalLayout_2->addWidget(m_stackedWidget);
    m_scrollArea->setWidget(contents);
    verticalLayout->addWidget(m_scrollArea);

    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_label = new QLabel(tr("[*] 需重启软件生效"), this);
    m_label->setObjectName(QStringLiteral("label"));
    horizontalLayout->addWidget(m_label);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setMinimumHeight(30);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    horizontalLayout->addWidget(m_buttonBox);
    verticalLayout->addLayout(horizontalLayout);
}

QString OptionsWidget::name() const
{
    return tr("Options");
}

QString OptionsWidget::mimeType() const
{
    return QStringLiteral("browser/options");
}

void OptionsWidget::addOption(ZKapi::IOption *option)
{
    if (!option || !option->widget())
        return;
    auto *item = new QListWidgetItem(option->icon(), option->name());
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_listWidget->addItem(item);
    // The stack takes over the page's widget, while the option object stays with its creator. The
    // row, the stack entry and the map entry belong together: a row missing from the map would
    // select nothing.
    m_stackedWidget->addWidget(option->widget());
    m_optionMap.insert(item, option);
}

int OptionsWidget::execOption(const QString &mimeType)
{
    if (m_optionMap.isEmpty())
        return exec();
    // An empty or unknown mime type keeps this first row. The map cannot supply that default,
    // since it is ordered by item pointer and not by list position. With rows option/app and
    // option/output, "option/output" picks row 1 and "" stays at row 0.
    QListWidgetItem *item = m_listWidget->item(0);
    for (auto it = m_optionMap.cbegin(); it != m_optionMap.cend(); ++it) {
        if (it.value()->mimeType() == mimeType) {
            item = it.key();
            break;
        }
    }
    m_listWidget->setCurrentItem(item);
    // Needed when the dialog is reopened on the row that is still selected: no selection change is
    // signalled then, and edits left behind by Cancel would still show. When the row does change,
    // the slot has already loaded the page.
    if (ZKapi::IOption *page = m_optionMap.value(item))
        page->load();
    setMinimumSize(800, 600);
    return exec();
}

ZKapi::IOption *OptionsWidget::currentPage() const
{
    // Yields null when no row is current or the row is not in the map, so callers test the result.
    return m_optionMap.value(m_listWidget->currentItem());
}

QString OptionsWidget::currentOption() const
{
    ZKapi::IOption *page = currentPage();
    return page ? page->mimeType() : QString();
}

void OptionsWidget::itemSelectionChanged()
{
    ZKapi::IOption *page = currentPage();
    if (!page)
        return;
    // A page shown again starts from the settings: edits not applied are dropped.
    page->load();
    m_stackedWidget->setCurrentWidget(page->widget());
    m_infoLabel->setText(QStringLiteral("Name : %1    MimeType : %2").arg(page->name(), page->mimeType()));
    // Loading may have changed the page's content, so the layouts are told to ask for its size
    // again.
    page->widget()->updateGeometry();
}

void OptionsWidget::clicked(QAbstractButton *button)
{
    switch (m_buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        // Saves while the dialog is still open; accept() then ends the exec() call. Cancel just
        // closes, so values written by an earlier Apply stay.
        applay();
        accept();
        break;
    case QDialogButtonBox::RejectRole:
        reject();
        break;
    case QDialogButtonBox::ApplyRole:
        applay();
        break;
    default:
        break;
    }
}

void OptionsWidget::applay()
{
    ZKapi::IOption *page = currentPage();
    if (!page)
        return;
    // Must come before the signal: the manager compares the stored language with the one at start
    // to decide on a restart, and would otherwise see the old value.
    page->save();
    emit applyOption(page->mimeType());
}
